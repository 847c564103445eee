// Who holds which X-Plane command: the START hold and the commands held by
// name may hold the same one (the starter, held by START and by name at
// once). X-Plane does not say what nested Begins of one command do, so it
// sees one Begin when the first holder takes a command and one End when the
// last lets it go; a once-run of a command that is held does nothing extra.
//
// Owns a fixed array of MAX_HOLDERS commands with their holder counts; no
// call allocates. X-Plane's main thread only.

#ifndef BRENLOW_XPLANE_CORE_COMMAND_HOLDERS_H_
#define BRENLOW_XPLANE_CORE_COMMAND_HOLDERS_H_

#include <array>
#include <cstddef>

#include "protocol/protocol.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class CommandHolders {
 public:
  /// The START hold and every hold by name.
  static constexpr std::size_t MAX_HOLDERS = protocol::MAX_HELD_COMMANDS + 1;

  /// `sim` must outlive the holders.
  explicit CommandHolders(Sim& sim) : sim_(sim) {}
  CommandHolders(const CommandHolders&) = delete;
  CommandHolders& operator=(const CommandHolders&) = delete;

  /// One more holder of `command` (not nullptr): Begins it when it is the
  /// first.
  void take(Sim::Ref command);
  /// One holder fewer: Ends it when that was the last. A command nobody holds
  /// is left alone.
  void let_go(Sim::Ref command);
  /// Runs `command` once, unless it is held.
  void once(Sim::Ref command);
  bool held(Sim::Ref command) const;

 private:
  struct Held {
    Sim::Ref command = nullptr;
    int holders = 0;
  };

  Sim& sim_;
  std::array<Held, MAX_HOLDERS> held_{};  // holders == 0: a free entry
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_COMMAND_HOLDERS_H_
