// FakeHost: a stand-in for Touch Portal, for tests and tools.
//
// Listens on TCP 127.0.0.1 (port 0 picks a free one), accepts one plugin at a
// time, answers its "pair" line with an "info" message as Touch Portal does,
// and records every line the plugin sends. Its own thread runs the socket;
// every method may be called from any thread.

#ifndef BRENLOW_TESTING_FAKE_HOST_H_
#define BRENLOW_TESTING_FAKE_HOST_H_

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brenlow::test {

class FakeHost {
 public:
  using Clock = std::chrono::steady_clock;
  /// The info message FakeHost sends in answer to "pair".
  static nlohmann::json info_message();

  /// Binds 127.0.0.1:`port`. Throws std::system_error when it cannot.
  explicit FakeHost(std::uint16_t port = 0, bool answer_pair = true);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  std::uint16_t port() const { return port_; }

  /// Sends raw bytes to the connected plugin (add the line feed yourself).
  void send(std::string bytes);
  /// Sends `message` as one line.
  void send_message(const nlohmann::json& message);
  /// action, down or up of `action_id` for plugin "brenlow".
  void send_action(std::string_view action_id, std::string_view type = "action");
  /// connectorChange of the slider `connector_id` for plugin "brenlow", as
  /// Touch Portal sends while a finger moves it.
  void send_connector_change(std::string_view connector_id, int value);
  /// Closes the plugin's connection, as Touch Portal does when it exits.
  void close_connection();

  /// `observer` sees each line received from now on, without its line feed,
  /// on the host's thread, after lines() has it. It must not call
  /// set_observer. An empty function removes it; once set_observer returns,
  /// the old observer is not running and is not called again.
  void set_observer(std::function<void(const std::string& line)> observer);

  /// Every line received so far, without its line feed.
  std::vector<std::string> lines() const;
  /// The received lines that parse as JSON objects.
  std::vector<nlohmann::json> messages() const;

  /// Waits until `done(lines())` holds; false at the deadline.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                Clock::duration timeout);
  bool wait_for_connection(Clock::duration timeout);
  /// Waits until the plugin has closed its side of the connection.
  bool wait_for_disconnect(Clock::duration timeout);

 private:
  void accept_next();
  void read_next();
  void queue_write(std::string bytes);  // io thread
  void write_next();                    // io thread

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  std::shared_ptr<asio::ip::tcp::socket> peer_;  // io thread only
  std::string partial_;                          // io thread only
  std::array<char, 8192> buffer_;                // io thread only
  std::string outbox_;                           // io thread only: to be written
  std::string sending_;                          // io thread only: being written
  bool writing_ = false;                         // io thread only
  std::uint16_t port_ = 0;
  const bool answer_pair_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // Guarded by mutex_.
  bool connected_ = false;          // Guarded by mutex_.
  bool disconnected_ = false;       // Guarded by mutex_.

  std::mutex observer_mutex_;
  std::function<void(const std::string&)> observer_;  // Guarded by observer_mutex_.

  std::thread thread_;
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_FAKE_HOST_H_
