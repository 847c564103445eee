// BridgeConfig: where the bridge talks and how its timed sequences are paced.
// The defaults are the program's constants; tests use ephemeral ports and
// short timings.

#ifndef BRENLOW_SIMLINK_BRIDGE_CONFIG_H_
#define BRENLOW_SIMLINK_BRIDGE_CONFIG_H_

#include <asio/ip/udp.hpp>

#include <chrono>
#include <filesystem>
#include <optional>

namespace brenlow::simlink {

struct BridgeConfig {
  asio::ip::udp::endpoint peer;    // default 127.0.0.1:5050
  asio::ip::udp::endpoint listen;  // default 127.0.0.1:5051; port 0 picks one
  /// The START sequence: a repeat of "magnetos_start" every repeat_interval,
  /// and "magnetos_both" after auto_stop_delay at the latest.
  std::chrono::milliseconds repeat_interval{100};
  std::chrono::milliseconds auto_stop_delay{2000};
  /// Held X-Plane commands: the repeat, and how long one is held at most
  /// without its release.
  std::chrono::milliseconds hold_repeat_interval{100};
  std::chrono::milliseconds hold_limit{60000};
  /// An X-Plane dataref slider the user moved is not moved by reported values
  /// for this long.
  std::chrono::milliseconds slider_quiet{500};
  /// The peer counts as gone ("X-Plane connected": No) once nothing came
  /// from it for this long; its heartbeat comes every 2 s.
  std::chrono::milliseconds peer_silence{5000};
  /// Names asked of the peer that have not arrived complete within this long
  /// are asked again (twice at most), then given up.
  std::chrono::milliseconds find_retry{1000};
  /// A watch list that brenlow.xpl has not confirmed within this long is
  /// sent again (twice at most).
  std::chrono::milliseconds watch_retry{1000};
  /// The settings folder that holds values.json (values_file.h); nothing:
  /// the value states are not kept (the program sets it; tests that want it
  /// name a folder of their own).
  std::optional<std::filesystem::path> settings_folder;

  BridgeConfig();
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_BRIDGE_CONFIG_H_
