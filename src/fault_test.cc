// End-to-end fault tests of the brenlow program on its fixed ports: the host
// dying or no longer reading, closePlugin in the middle of traffic, and where
// the program's sockets are bound. Beside plugin_test.cc; the faults the
// bridge's unit tests already show (5051 taken, nobody on 5050) are not
// repeated here.

#include "plugin.h"

#include <gtest/gtest.h>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "host/tp_client.h"
#include "testing/fake_host.h"
#include "testing/fake_sim_peer.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::read_file;

/// A Touch Portal that the test drives by hand: it answers the pairing and
/// then reads only when asked, and can die the way a killed process does.
class RawHost {
 public:
  RawHost() {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                                           TP_PORT);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    // A small receive buffer, inherited by the accepted socket, so that a
    // host that stops reading is full after little output.
    acceptor_.set_option(asio::socket_base::receive_buffer_size(4096));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    acceptor_.non_blocking(true);
  }

  /// Accepts the plugin, reads its pair line and answers with info.
  ::testing::AssertionResult pair(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    std::error_code ec;
    do {
      acceptor_.accept(socket_, ec);
      if (ec != asio::error::would_block) break;
      std::this_thread::sleep_for(5ms);
    } while (Clock::now() < deadline);
    if (ec)
      return ::testing::AssertionFailure() << "no plugin connected: " << ec.message();
    asio::read_until(socket_, input_, '\n', ec);
    if (ec) return ::testing::AssertionFailure() << "no pair line: " << ec.message();
    send(test::FakeHost::info_message().dump() + "\n");
    return ::testing::AssertionSuccess();
  }

  void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

  /// Reads what has arrived so far, without waiting.
  std::size_t drain() {
    std::error_code ec;
    const std::size_t n = socket_.available(ec);
    if (ec || n == 0) return 0;
    std::vector<char> bytes(n);
    return socket_.read_some(asio::buffer(bytes), ec);
  }

  /// Closes the connection as the kernel does for a killed process with
  /// unread input: a reset, not an orderly close.
  void die() {
    socket_.set_option(asio::socket_base::linger(true, 0));
    socket_.close();
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::ip::tcp::socket socket_{io_};
  asio::streambuf input_;
};

/// Sends state-update datagrams to the program's listener until stopped.
class UpdateStream {
 public:
  UpdateStream() {
    thread_ = std::thread([this] {
      asio::io_context io;
      asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
      const asio::ip::udp::endpoint listener(asio::ip::make_address_v4("127.0.0.1"),
                                             STATE_LISTEN_PORT);
      const std::string datagrams[] = {
          R"({"type": "state_update", "component": "fuel_pump", "state": 1})",
          R"({"type": "state_update", "component": "flap", "state": 0.5})",
          R"({"type": "state_update", "component": "beacon_lights", "state": 0})",
          R"({"type": "state_update", "comp)",
      };
      for (std::size_t i = 0; !stop_; ++i) {
        std::error_code ignored;
        socket.send_to(asio::buffer(datagrams[i % std::size(datagrams)]), listener, 0,
                       ignored);
        ++sent_;
        if (i % 16 == 15) std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~UpdateStream() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::thread thread_;
};

class FaultTest : public ::testing::Test {
 protected:
  void start_program() {
    dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");
    program = std::make_unique<test::Subprocess>(
        std::vector<std::string>{BRENLOW_PROGRAM}, dir.path.string(),
        (dir.path / "stdout.txt").string(), (dir.path / "stderr.txt").string());
  }
  std::string err() const { return read_file(dir.path / "stderr.txt"); }

  /// Waits until the program's standard error holds `text`. Reads on from
  /// where the last call stopped, as floods make the log long.
  bool wait_for_log(const std::string& text, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    std::ifstream file(dir.path / "stderr.txt", std::ios::binary);
    std::string line;
    for (;;) {
      file.clear();
      file.seekg(log_offset_);
      while (std::getline(file, line)) {
        if (file.eof()) break;  // a line still being written
        log_offset_ = file.tellg();
        if (line.find(text) != std::string::npos) return true;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

  /// Sends closePlugin and returns how long the program took to exit, and
  /// its status.
  std::pair<Clock::duration, std::optional<int>> close_plugin(test::FakeHost& host) {
    const auto sent = Clock::now();
    host.send(R"({"type":"closePlugin","pluginId":"brenlow"})"
              "\n");
    const auto status = program->wait(10s);
    return {Clock::now() - sent, status};
  }

  test::TempDir dir;
  std::unique_ptr<test::Subprocess> program;
  std::streamoff log_offset_ = 0;
};

TEST_F(FaultTest, HostKilledMidStreamEndsTheProgram) {
  test::FakeSimPeer peer(XPLANE_PORT);
  RawHost host;
  start_program();
  ASSERT_TRUE(host.pair(10s)) << err();
  ASSERT_TRUE(wait_for_log("[AT START] STATE UPDATE init version_status", 10s)) << err();
  UpdateStream updates;
  ASSERT_TRUE(wait_for_log("Touch Portal state updated: brenlow.state.flap", 10s))
      << err();
  host.drain();
  host.die();
  const auto status = program->wait(10s);
  updates.stop();
  // The program ends by itself, as after an orderly close.
  EXPECT_EQ(status, 0) << err().substr(0, 4000);
  EXPECT_NE(
      read_file(dir.path / "stdout.txt").find("Debug Plugin: got Shutdown Message!"),
      std::string::npos);
}

TEST_F(FaultTest, HostThatStopsReadingBlocksNothing) {
  test::FakeSimPeer peer(XPLANE_PORT);
  RawHost host;
  start_program();
  ASSERT_TRUE(host.pair(10s)) << err();
  // From here on the host reads nothing. Each info line makes the plugin
  // write its 24 states and 2 updates again; updates keep coming from the
  // peer; together they fill the socket buffers and then the plugin's queue.
  UpdateStream updates;
  const std::string info = test::FakeHost::info_message().dump() + "\n";
  // Once the queue is full, each state's latest text is held.
  const std::string full =
      "Touch Portal is not reading fast enough: the latest text of each state is held "
      "until it does";
  const auto deadline = Clock::now() + 60s;
  bool filled = false;
  while (!filled && Clock::now() < deadline) {
    for (int i = 0; i < 100; ++i) host.send(info);
    filled = wait_for_log(full, 100ms);
  }
  ASSERT_TRUE(filled) << "the plugin's output was never refused";
  // The event thread is not stuck: an action still becomes a command.
  host.send(R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.avionics_on"})"
            "\n");
  EXPECT_TRUE(peer.wait_for(
      [](const auto& texts) {
        return std::find(texts.begin(), texts.end(), R"({"command": "avionics_on"})") !=
               texts.end();
      },
      20s));
  // And shutdown finishes with output still unread.
  host.send(R"({"type":"closePlugin","pluginId":"brenlow"})"
            "\n");
  EXPECT_EQ(program->wait(10s), 0) << err().substr(0, 2000);
}

TEST_F(FaultTest, ClosePluginDuringABurstExitsPromptly) {
  test::FakeSimPeer peer(XPLANE_PORT);
  test::FakeHost host(TP_PORT);
  start_program();
  ASSERT_TRUE(wait_for_log("[AT START] STATE UPDATE init version_status", 10s)) << err();
  UpdateStream updates;
  for (int i = 0; i < 200; ++i)
    host.send_action(i % 2 ? "brenlow.taxi_lights_on" : "brenlow.flap__0_33");
  ASSERT_TRUE(peer.wait_for_count(2 + 50, 10s));
  const auto [took, status] = close_plugin(host);
  updates.stop();
  EXPECT_EQ(status, 0) << err();
  EXPECT_LT(took, 500ms);
  std::printf("closePlugin during a burst: exit after %.1f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
}

TEST_F(FaultTest, ClosePluginDuringAHeldStartEndsWithBoth) {
  test::FakeSimPeer peer(XPLANE_PORT);
  test::FakeHost host(TP_PORT);
  start_program();
  ASSERT_TRUE(peer.wait_for_count(2, 10s)) << err();  // the status datagrams
  host.send_action("brenlow.magnetos_start_press", "down");
  ASSERT_TRUE(peer.wait_for_count(2 + 4, 10s));  // held: two at once, then repeats
  const auto [took, status] = close_plugin(host);
  EXPECT_EQ(status, 0) << err();
  EXPECT_LT(took, 500ms);
  std::printf("closePlugin during a held START: exit after %.1f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
  auto texts = peer.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), R"({"command": "magnetos_both"})");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), R"({"command": "magnetos_both"})"), 1);
}

// Every socket the running program holds, looked up by its inode in the
// kernel's tables: bound to 127.0.0.1, never to all addresses.
TEST_F(FaultTest, EverySocketIsOnTheLoopbackAddress) {
  test::FakeSimPeer peer(XPLANE_PORT);
  test::FakeHost host(TP_PORT);
  start_program();
  ASSERT_TRUE(peer.wait_for_count(2, 10s)) << err();  // both sockets in use
  std::set<std::string> inodes;
  const auto fds = std::filesystem::path("/proc") / std::to_string(program->pid()) / "fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.starts_with("socket:["))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  std::map<std::string, std::string> local;  // inode → "table address:port"
  for (const char* table : {"tcp", "udp", "tcp6", "udp6"}) {
    std::istringstream rows(read_file(std::filesystem::path("/proc/net") / table));
    std::string row;
    std::getline(rows, row);  // the heading
    while (std::getline(rows, row)) {
      std::istringstream fields(row);
      std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout,
          inode;
      fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >>
          uid >> timeout >> inode;
      if (inodes.contains(inode)) local[inode] = std::string(table) + " " + address;
    }
  }
  // The Touch Portal connection and the two UDP sockets.
  std::string listing;
  for (const auto& [inode, where] : local) listing += where + "\n";
  EXPECT_EQ(local.size(), 3u) << listing;
  EXPECT_EQ(local.size(), inodes.size()) << "a socket of an unexpected kind";
  for (const auto& [inode, where] : local) {
    // 0100007F is 127.0.0.1 as the kernel's little-endian tables write it.
    EXPECT_TRUE(where.starts_with("tcp 0100007F:") || where.starts_with("udp 0100007F:"))
        << where;
  }
  EXPECT_TRUE(host::TPClient::default_host().address().is_loopback());
}

}  // namespace
}  // namespace brenlow
