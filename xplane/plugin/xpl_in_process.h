// The test fixture of brenlow.xpl in the fake X-Plane's engine, in the
// test's own process, frame by frame on simulated time: the plugin installed
// in a fake X-Plane folder, and the test playing brenlow on 127.0.0.1:5050
// (the fixed ports' lock).

#ifndef BRENLOW_XPLANE_PLUGIN_XPL_IN_PROCESS_H_
#define BRENLOW_XPLANE_PLUGIN_XPL_IN_PROCESS_H_

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"
#include "tools/xplane_host/fake_xplane.h"

namespace brenlow::xplane {

using brenlow::test::TempDir;
using brenlow::xplane_host::FakeXplane;
using brenlow::xplane_host::HostConfig;

inline constexpr double FRAME = 1.0 / 60;
inline constexpr const char* MENU = "Plugins/brenlow";
inline constexpr const char* RELOAD_ITEM = "Plugins/brenlow/Reload mapping.json";

// A UDP socket on 127.0.0.1 (port 0: any).
class Udp {
 public:
  explicit Udp(std::uint16_t port = 0) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const sockaddr_in a = loopback(port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  ~Udp() { ::close(fd_); }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  bool bound() const { return bound_; }
  /// A datagram waiting, without waiting for one.
  std::optional<std::string> receive() const {
    char buffer[2048];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  void send(std::string_view bytes) const {
    const sockaddr_in a = loopback(5050);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
             sizeof a);
  }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd_;
  bool bound_ = false;
};

// The plugin installed in a fake X-Plane folder, loaded in a FakeXplane that
// runs on simulated time.
class XplInProcess : public ::testing::Test {
 protected:
  // The fake X-Plane goes first: unloading the plugin prints into lines_
  // (a test that stopped early leaves it loaded).
  ~XplInProcess() override { xplane_.reset(); }

  std::filesystem::path plugin_folder() const {
    return dir_.path / "X-Plane/Resources/plugins/brenlow";
  }
  void write_mapping(const std::string& text) const {
    std::filesystem::create_directories(plugin_folder());
    std::ofstream(plugin_folder() / "mapping.json", std::ios::binary) << text;
  }

  void load(HostConfig config = {}) {
    std::filesystem::create_directories(plugin_folder() / "lin_x64");
    const auto xpl = plugin_folder() / "lin_x64/brenlow.xpl";
    std::filesystem::copy_file(BRENLOW_XPL, xpl,
                               std::filesystem::copy_options::overwrite_existing);
    config.system_path = (dir_.path / "X-Plane/").string();
    config.plugin_path = xpl.string();
    config.commands.push_back("test/trim_up");
    // A thousand reloads under a sanitizer may take their time: that is not
    // what these tests check.
    config.slow_flight_loop_is_problem = false;
    xplane_ = std::make_unique<FakeXplane>(
        config, [this](std::string_view line) { lines_.emplace_back(line); });
    ASSERT_TRUE(xplane_->load_plugin());
    frames(1);
  }
  void unload() { xplane_->unload_plugin(); }

  /// Runs `n` frames of simulated time.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      now_ += FRAME;
      xplane_->frame(now_);
    }
  }
  void seconds(double s) { frames(static_cast<int>(s / FRAME + 0.5)); }

  int count(std::string_view prefix) const {
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(),
                      [prefix](auto& l) { return l.starts_with(prefix); }));
  }
  /// The status item's text.
  std::string status() const {
    const auto items = xplane_->menu_items(MENU);
    return items.empty() ? "" : items.front();
  }
  std::string all_lines() const {
    std::string text;
    for (const auto& l : lines_) text += l + "\n";
    return text;
  }

  TempDir dir_;
  Udp brenlow_;
  std::unique_ptr<FakeXplane> xplane_;
  std::vector<std::string> lines_;
  double now_ = 0;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_PLUGIN_XPL_IN_PROCESS_H_
