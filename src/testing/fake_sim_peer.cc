// FakeSimPeer.

#include "testing/fake_sim_peer.h"

#include <asio/post.hpp>

namespace brenlow::test {

// Receives UDP datagrams on a thread of its own and keeps them for the test's threads to read or
// wait for. Each completed receive appends to received_ under mutex_, wakes the waiters on
// changed_ and starts the next receive, so one is pending until the destructor closes the socket.
FakeSimPeer::FakeSimPeer(std::uint16_t port) {
  const asio::ip::udp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  socket_.open(endpoint.protocol());
  socket_.bind(endpoint);
  port_ = socket_.local_endpoint().port();
  // Queued before the thread starts: io_.run() returns at once when it has no work.
  receive_next();
  thread_ = std::thread([this] { io_.run(); });
}

FakeSimPeer::~FakeSimPeer() {
  // The close runs on the io thread, which also uses socket_; the join then keeps the members
  // alive until that thread is done.
  asio::post(io_, [this] {
    std::error_code ignored;
    socket_.close(ignored);
    io_.stop();
  });
  thread_.join();
}

asio::ip::udp::endpoint FakeSimPeer::endpoint() const {
  return {asio::ip::make_address_v4("127.0.0.1"), port_};
}

void FakeSimPeer::receive_next() {
  socket_.async_receive(
      asio::buffer(buffer_), [this](const std::error_code& ec, std::size_t n) {
        // Closing the socket ends the pending receive with this error, and the chain stops here.
        // After other errors it goes on receiving.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
          {
            std::scoped_lock lock(mutex_);
            received_.push_back({std::string(buffer_.data(), n), Clock::now()});
          }
          changed_.notify_all();
        }
        receive_next();
      });
}

void FakeSimPeer::send_to(std::uint16_t port, std::string_view bytes) {
  std::error_code ignored;
  // A socket of its own: sends never race the receive on socket_.
  asio::ip::udp::socket sender(io_, asio::ip::udp::v4());
  sender.send_to(asio::buffer(bytes.data(), bytes.size()),
                 {asio::ip::make_address_v4("127.0.0.1"), port}, 0, ignored);
}

std::vector<FakeSimPeer::Datagram> FakeSimPeer::received() const {
  std::scoped_lock lock(mutex_);
  return received_;
}

std::vector<std::string> FakeSimPeer::texts() const {
  std::vector<std::string> out;
  for (auto& d : received()) out.push_back(d.bytes);
  return out;
}

bool FakeSimPeer::wait_for_count(std::size_t count, Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool FakeSimPeer::wait_for(
    const std::function<bool(const std::vector<std::string>&)>& done,
    Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must not call received() or texts(), which lock it too;
  // the texts are therefore gathered here.
  return changed_.wait_for(lock, timeout, [&] {
    std::vector<std::string> texts;
    for (const auto& d : received_) texts.push_back(d.bytes);
    return done(texts);
  });
}

}  // namespace brenlow::test
