// names_rss: the brenlow program's resident memory with the largest group of
// names it can hold cached (500 names of 200 bytes), against without.
//
// It plays Touch Portal (TCP 127.0.0.1:12136) and brenlow.xpl (UDP
// 127.0.0.1:5050, sending to 5051): the program pairs, hears the peer's
// hello, asks for and gets the groups; its memory is read (VmRSS, after a
// settling pause); then the user picks the one large group in an action's
// list, the peer answers its 500 names in parts, the name list arrives at
// Touch Portal, and the memory is read again. Linux only.
//
//   names_rss PROGRAM

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/process_stats.h"
#include "testing/subprocess.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using asio::ip::udp;

constexpr const char* GROUP = "sim/largest/group";

void check(bool holds, const char* what) {
  if (!holds) throw std::runtime_error(what);
}

/// The group's 500 names of 200 bytes in xp_found parts of at most 1,024
/// bytes.
std::vector<std::string> largest_group_parts() {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) {
    std::string name = std::string(GROUP) + "/n" + std::to_string(i) + "_";
    name.resize(200, 'x');
    names.push_back(name);
  }
  const std::string head =
      std::string(R"({"type": "xp_found", "kind": "datarefs", "group": ")") + GROUP +
      R"(", "names": [)";
  std::vector<std::string> lists(1);
  for (const auto& name : names) {
    if (head.size() + lists.back().size() + name.size() + 3 + 32 > 1024)
      lists.emplace_back();
    lists.back() += (lists.back().empty() ? "\"" : ",\"") + name + "\"";
  }
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    parts.push_back(head + lists[i] + "], \"part\": " + std::to_string(i + 1) +
                    ", \"parts\": " + std::to_string(lists.size()) + "}");
  }
  return parts;
}

class Fakes {
 public:
  Fakes()
      : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 12136)),
        peer_(io_, udp::endpoint(asio::ip::address_v4::loopback(), 5050)),
        program_(asio::ip::address_v4::loopback(), 5051) {}

  void accept() { acceptor_.accept(host_); }
  std::string read_line() {
    std::size_t n = asio::read_until(host_, in_, '\n');
    std::string line(asio::buffers_begin(in_.data()),
                     asio::buffers_begin(in_.data()) + static_cast<std::ptrdiff_t>(n));
    in_.consume(n);
    return line;
  }
  /// Reads lines until one holds `text`.
  void read_until_line_with(const std::string& text) {
    while (read_line().find(text) == std::string::npos) {
    }
  }
  void send_line(const std::string& line) {
    asio::write(host_, asio::buffer(line + "\n"));
  }
  std::string receive() {
    std::array<char, 2048> buffer;
    udp::endpoint from;
    const std::size_t n = peer_.receive_from(asio::buffer(buffer), from);
    return std::string(buffer.data(), n);
  }
  /// Receives until a datagram holds `text`.
  void receive_until(const std::string& text) {
    while (receive().find(text) == std::string::npos) {
    }
  }
  void send(const std::string& datagram) {
    peer_.send_to(asio::buffer(datagram), program_);
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  tcp::socket host_{io_};
  asio::streambuf in_;
  udp::socket peer_;
  udp::endpoint program_;
};

long settled_rss_kb(int pid) {
  std::this_thread::sleep_for(1s);
  return brenlow::test::read_process_stats(pid).rss_kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
    return 1;
  }
  try {
    const auto dir = std::filesystem::temp_directory_path() / "brenlow-names-rss";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "version.json") << R"({"touchportal_plugin": "0.0.1"})";
    Fakes fakes;
    brenlow::test::Subprocess program({std::filesystem::absolute(argv[1]).string()},
                                      dir.string(), (dir / "out.txt").string(),
                                      (dir / "err.txt").string());
    fakes.accept();
    check(fakes.read_line().find("\"pair\"") != std::string::npos, "no pair");
    fakes.send_line(
        R"({"type":"info","status":"paired","sdkVersion":6,"tpVersionString":"4.3"})");
    fakes.receive_until("running_status");
    fakes.send(R"({"type": "xp_hello", "version": "bench"})");
    fakes.receive_until(R"({"xp_find": "commands"})");
    fakes.send(
        R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 1, "parts": 1})");
    fakes.receive_until(R"({"xp_find": "datarefs"})");
    fakes.send(std::string(R"({"type": "xp_found", "kind": "datarefs", "groups": [")") +
               GROUP + R"("], "part": 1, "parts": 1})");
    fakes.read_until_line_with("brenlow.xp.pick.set.group");
    const long without = settled_rss_kb(program.pid());

    fakes.send_line(
        std::string(R"({"type":"listChange","pluginId":"brenlow",)") +
        R"("actionId":"brenlow.xp.pick.toggle","listId":"brenlow.xp.pick.toggle.group",)" +
        R"("instanceId":"bench","value":")" + GROUP + "\"}");
    fakes.receive_until(GROUP);
    const auto parts = largest_group_parts();
    for (const auto& part : parts) fakes.send(part);
    fakes.read_until_line_with(R"("instanceId":"bench")");
    const long with = settled_rss_kb(program.pid());

    std::printf(
        "brenlow RSS: %ld KiB without the largest group cached, %ld KiB with it "
        "(500 names of 200 bytes in %zu parts): %+ld KiB\n",
        without, with, parts.size(), with - without);
    fakes.send_line(R"({"type":"closePlugin","pluginId":"brenlow"})");
    program.wait(5s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "names_rss: %s\n", e.what());
    return 1;
  }
}
