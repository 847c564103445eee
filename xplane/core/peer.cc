// The X-Plane peer's core (interface only so far: every call does nothing).

#include "xplane/core/peer.h"

#include <utility>

namespace brenlow::xplane {

struct Peer::State {
  Sim& sim;
  std::function<void(std::string_view)> send;
  PeerTiming timing;
};

Peer::Peer(Sim& sim, std::function<void(std::string_view datagram)> send,
           PeerTiming timing)
    : state_(std::make_unique<State>(State{sim, std::move(send), timing})) {}

Peer::~Peer() = default;

void Peer::load_mapping(std::string_view) {}
void Peer::resolve() {}
void Peer::handle_datagram(std::string_view) {}
void Peer::tick() {}
void Peer::release() {}
bool Peer::holding_start() const { return false; }

}  // namespace brenlow::xplane
