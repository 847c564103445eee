// names_rss: the brenlow program's resident memory with the largest group of
// names it can hold cached (150 names of 200 bytes, each with 120 bytes of
// words), against without, and with its cache of names at its bound.
//
// It plays Touch Portal (TCP 127.0.0.1:12136) and brenlow.xpl (UDP
// 127.0.0.1:5050, sending to 5051): the program pairs, hears the peer's
// hello, asks for and gets the groups; its memory is read (VmRSS, after a
// settling pause); then the user picks the one large group in an action's
// list, the peer answers its 150 names and their words in parts, the name
// list arrives at Touch Portal, and the memory is read again; then the user
// picks as many more groups that large as fill the cache (4 MiB), and it is
// read a third time. Linux only.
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
#include <utility>
#include <vector>

#include "testing/process_stats.h"
#include "testing/subprocess.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using asio::ip::udp;

constexpr const char* GROUP = "sim/largest/group";
constexpr int NAMES = 150;
/// Groups that large the cache's 4 MiB holds, and a few more.
constexpr int FILLING_GROUPS = 90;

void check(bool holds, const char* what) {
  if (!holds) throw std::runtime_error(what);
}

/// The group's 150 names of 200 bytes and their words of 120 bytes, in
/// xp_found parts of at most 1,024 bytes.
std::vector<std::string> largest_group_parts(const std::string& group) {
  const std::string head = R"({"type": "xp_found", "kind": "datarefs", "group": ")" +
                           group + R"(", "names": [)";
  const std::string between = R"(], "words": [)";
  std::vector<std::pair<std::string, std::string>> lists(1);
  for (int i = 0; i < NAMES; ++i) {
    std::string name = group + "/n" + std::to_string(i) + "_";
    name.resize(200, 'x');
    const std::string words = std::to_string(i) + std::string(117, 'w');
    auto& list = lists.back();
    if (head.size() + list.first.size() + list.second.size() + name.size() +
            words.size() + 6 + between.size() + 32 >
        1024)
      lists.emplace_back();
    auto& into = lists.back();
    into.first += (into.first.empty() ? "\"" : ",\"") + name + "\"";
    into.second += (into.second.empty() ? "\"" : ",\"") + words.substr(0, 120) + "\"";
  }
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    parts.push_back(head + lists[i].first + between + lists[i].second +
                    "], \"part\": " + std::to_string(i + 1) +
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

    // The user picks `group` in an instance's list; the peer answers it.
    std::size_t parts_sent = 0;
    const auto pick = [&](const std::string& group, const std::string& instance) {
      fakes.send_line(
          std::string(R"({"type":"listChange","pluginId":"brenlow",)") +
          R"("actionId":"brenlow.xp.pick.toggle","listId":"brenlow.xp.pick.toggle.group",)" +
          R"("instanceId":")" + instance + R"(","value":")" + group + "\"}");
      fakes.receive_until(group + "\"");
      const auto parts = largest_group_parts(group);
      for (const auto& part : parts) fakes.send(part);
      parts_sent = parts.size();
      fakes.read_until_line_with(R"("instanceId":")" + instance + "\"");
    };
    pick(GROUP, "bench");
    const long with = settled_rss_kb(program.pid());
    for (int g = 0; g < FILLING_GROUPS; ++g)
      pick(std::string(GROUP) + "_" + std::to_string(g), "fill" + std::to_string(g));
    const long full = settled_rss_kb(program.pid());

    std::printf(
        "brenlow RSS: %ld KiB without the largest group cached, %ld KiB with it "
        "(%d names of 200 bytes with 120 bytes of words each, in %zu parts): %+ld KiB; "
        "%ld KiB with %d more such groups asked for (the cache at its bound): %+ld "
        "KiB\n",
        without, with, NAMES, parts_sent, with - without, full, FILLING_GROUPS,
        full - without);
    fakes.send_line(R"({"type":"closePlugin","pluginId":"brenlow"})");
    program.wait(5s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "names_rss: %s\n", e.what());
    return 1;
  }
}
