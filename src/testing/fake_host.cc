// FakeHost.

#include "testing/fake_host.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <array>

namespace brenlow::test {

nlohmann::json FakeHost::info_message() {
  return {{"type", "info"},
          {"status", "paired"},
          {"sdkVersion", 7},
          {"tpVersionString", "4.3.1"},
          {"tpVersionCode", 403001},
          {"pluginVersion", 1},
          {"settings", nlohmann::json::array()}};
}

FakeHost::FakeHost(std::uint16_t port, bool answer_pair) : answer_pair_(answer_pair) {
  // With port 0 the system picks a free port, which is why port_ is read back from the acceptor
  // after the bind.
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // The accept is started before the thread, so run() finds work waiting and nothing else touches
  // the acceptor yet.
  accept_next();
  thread_ = std::thread([this] { io_.run(); });
}

FakeHost::~FakeHost() {
  // The sockets are closed on the io thread because its handlers use them without a lock. stop()
  // then lets run() return, which the join waits for.
  asio::post(io_, [this] {
    std::error_code ignored;
    acceptor_.close(ignored);
    if (peer_) peer_->close(ignored);
    io_.stop();
  });
  thread_.join();
}

// Accepts a single connection. The next accept starts only when read_next() sees this one end, so
// one plugin is served at a time. The handler's shared_ptr keeps the socket alive while the accept
// is pending.
void FakeHost::accept_next() {
  auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
  acceptor_.async_accept(*socket, [this, socket](const std::error_code& ec) {
    if (ec) return;
    peer_ = socket;
    // Half a line left by the previous connection must not become the start of this one's first
    // line.
    partial_.clear();
    outbox_.clear();  // what was queued for an earlier plugin
    {
      std::scoped_lock lock(mutex_);
      connected_ = true;
      disconnected_ = false;
    }
    changed_.notify_all();
    read_next();
  });
}

void FakeHost::read_next() {
  auto socket = peer_;
  socket->async_read_some(
      asio::buffer(buffer_), [this, socket](const std::error_code& ec, std::size_t n) {
        if (ec) {
          // Closing the socket in the destructor ends the read this way; no new accept may follow.
          if (ec == asio::error::operation_aborted) return;
          std::error_code ignored;
          socket->close(ignored);
          {
            std::scoped_lock lock(mutex_);
            disconnected_ = true;
          }
          changed_.notify_all();
          accept_next();
          return;
        }
        partial_.append(buffer_.data(), n);
        std::size_t end;
        // Reads do not follow line ends: if "ab" and then "c\nd" arrive, the line "abc" is taken
        // out and "d" stays in partial_ for the next read.
        while ((end = partial_.find('\n')) != std::string::npos) {
          std::string line = partial_.substr(0, end);
          partial_.erase(0, end + 1);
          if (answer_pair_) {
            auto message = nlohmann::json::parse(line, nullptr, false);
            if (message.is_object() && message.value("type", "") == "pair") {
              // Queued before the line is recorded, so a test that waits for the pair line and
              // then calls send() has its bytes follow the info message.
              queue_write(info_message().dump() + "\n");
            }
          }
          {
            std::scoped_lock lock(mutex_);
            lines_.push_back(line);
          }
          changed_.notify_all();
          {
            // The observer runs on the io thread with only observer_mutex_ held, so it may call
            // lines(), which already includes this line, but not set_observer().
            std::scoped_lock lock(observer_mutex_);
            if (observer_) observer_(line);
          }
        }
        read_next();
      });
}

void FakeHost::send(std::string bytes) {
  asio::post(
      io_, [this, bytes = std::move(bytes)]() mutable { queue_write(std::move(bytes)); });
}

// Runs on the io thread only, which is why the outbox needs no lock. Bytes queued while no plugin
// is connected are dropped; those queued during a write go out together in the next one.
void FakeHost::queue_write(std::string bytes) {
  if (!peer_ || !peer_->is_open()) return;
  outbox_ += bytes;
  if (!writing_) write_next();
}

// One write at a time: two of Asio's composed writes on one socket may
// interleave their bytes when the first needs more than one system call, as
// a send of more than the socket's buffer does.
void FakeHost::write_next() {
  if (outbox_.empty() || !peer_ || !peer_->is_open()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  sending_.swap(outbox_);
  // The swap left the bytes of the previous write in outbox_; without this they would be sent
  // again. sending_ itself must stay untouched until the write completes, as asio::buffer() only
  // refers to it.
  outbox_.clear();
  auto socket = peer_;
  asio::async_write(*socket, asio::buffer(sending_),
                    [this, socket](const std::error_code& ec, std::size_t) {
                      // A write that fails on an old connection must not discard what is already
                      // queued for a newer one.
                      if (ec && socket == peer_) outbox_.clear();  // broken
                      write_next();
                    });
}

void FakeHost::send_message(const nlohmann::json& message) {
  // dump() without an indent escapes line breaks inside strings, so the added one is the message's
  // only line end.
  send(message.dump() + "\n");
}

void FakeHost::send_action(std::string_view action_id, std::string_view type) {
  send_message({{"type", type},
                {"pluginId", "brenlow"},
                {"actionId", action_id},
                {"data", nlohmann::json::array()}});
}

void FakeHost::send_connector_change(std::string_view connector_id, int value) {
  send_message({{"type", "connectorChange"},
                {"pluginId", "brenlow"},
                {"connectorId", connector_id},
                {"value", value},
                {"data", nlohmann::json::array()}});
}

void FakeHost::close_connection() {
  asio::post(io_, [this] {
    if (!peer_) return;
    std::error_code ignored;
    // A shutdown rather than a close: the pending read then ends as it does when the plugin
    // leaves, and read_next() records the disconnect and accepts again. A close would end it with
    // operation_aborted, which stops there.
    peer_->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  });
}

void FakeHost::set_observer(std::function<void(const std::string& line)> observer) {
  std::scoped_lock lock(observer_mutex_);
  observer_ = std::move(observer);
}

std::vector<std::string> FakeHost::lines() const {
  std::scoped_lock lock(mutex_);
  return lines_;
}

std::vector<nlohmann::json> FakeHost::messages() const {
  std::vector<nlohmann::json> out;
  for (const auto& line : lines()) {
    auto message = nlohmann::json::parse(line, nullptr, false);
    // Lines that are not JSON objects are left out, so an index here may differ from the one in
    // lines().
    if (message.is_object()) out.push_back(std::move(message));
  }
  return out;
}

bool FakeHost::wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                        Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // `done` is called with mutex_ held and should look at its argument, not call lines(), which
  // locks the same mutex.
  return changed_.wait_for(lock, timeout, [&] { return done(lines_); });
}

bool FakeHost::wait_for_connection(Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // connected_ is not reset when a plugin leaves, so after the first connection this returns true
  // at once.
  return changed_.wait_for(lock, timeout, [&] { return connected_; });
}

bool FakeHost::wait_for_disconnect(Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // disconnected_ holds only until the next plugin is accepted.
  return changed_.wait_for(lock, timeout, [&] { return disconnected_; });
}

}  // namespace brenlow::test
