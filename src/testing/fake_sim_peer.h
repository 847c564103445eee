// FakeSimPeer: a stand-in for the simulator-side peer, for tests.
//
// Binds UDP 127.0.0.1 (port 0 picks a free one), records every datagram it
// receives with its arrival time, and sends datagrams to a given port. Its own
// thread receives; every method may be called from any thread.

#ifndef BRENLOW_TESTING_FAKE_SIM_PEER_H_
#define BRENLOW_TESTING_FAKE_SIM_PEER_H_

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brenlow::test {

class FakeSimPeer {
 public:
  using Clock = std::chrono::steady_clock;
  struct Datagram {
    std::string bytes;
    Clock::time_point arrived;
  };

  /// Binds 127.0.0.1:`port`. Throws std::system_error when it cannot.
  explicit FakeSimPeer(std::uint16_t port = 0);
  ~FakeSimPeer();
  FakeSimPeer(const FakeSimPeer&) = delete;
  FakeSimPeer& operator=(const FakeSimPeer&) = delete;

  std::uint16_t port() const { return port_; }
  asio::ip::udp::endpoint endpoint() const;

  /// Sends `bytes` as one datagram to 127.0.0.1:`port`.
  void send_to(std::uint16_t port, std::string_view bytes);

  std::vector<Datagram> received() const;
  /// The bytes of every datagram received so far.
  std::vector<std::string> texts() const;
  /// Waits until at least `count` datagrams have arrived; false at the deadline.
  bool wait_for_count(std::size_t count, Clock::duration timeout);
  /// Waits until `done(texts())` holds; false at the deadline.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                Clock::duration timeout);

 private:
  void receive_next();

  asio::io_context io_;
  asio::ip::udp::socket socket_{io_};
  std::array<char, 65536> buffer_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Datagram> received_;  // Guarded by mutex_.

  std::thread thread_;
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_FAKE_SIM_PEER_H_
