// The text of the Status item in X-Plane's Plugins > brenlow menu: what a
// pilot needs at a glance, in ASCII, at most about 100 bytes. And the texts
// of the same facts as brenlow shows them (xp_status).

#ifndef BRENLOW_XPLANE_CORE_STATUS_H_
#define BRENLOW_XPLANE_CORE_STATUS_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brenlow::xplane {

/// What the status tells.
struct StatusFacts {
  bool enabled = true;
  enum class Port { kListening, kTaken, kFailed } port = Port::kListening;
  /// Seconds since brenlow's Touch Portal plugin was last heard from; nothing
  /// when never.
  std::optional<double> heard_ago;
  /// The aircraft profile in force, as the mapping file names it; empty: none.
  std::string_view profile;
  /// Problems of the mapping file's last load (and its last resolve).
  int problems = 0;
};

/// Room for the longest status text and its NUL.
using StatusText = std::array<char, 128>;

/// Writes the status text into `out`, NUL-terminated, e.g.
///   "Status: listening on 5050, heard 12 s ago, profile Baron_58.acf"
///   "Status: port 5050 taken, not heard from Touch Portal, no aircraft profile,
///   2 problems, see Log.txt"
/// A profile name that is not printable ASCII or longer than 24 bytes shows
/// as "profile (see Log.txt)". Returns the length. Allocates nothing.
std::size_t status_text(const StatusFacts& facts, StatusText& out);

/// `text` as an xp_status carries it: valid UTF-8 without control
/// characters (each byte of a broken sequence and each control character
/// becomes '?'), cut to at most protocol::MAX_STATUS_TEXT_BYTES bytes at a
/// character's start. Allocates its result (at a resolve, never per frame).
std::string status_field(std::string_view text);

/// The length of the valid UTF-8 character at the start of `t` (not empty),
/// or 0 when it does not start one: no overlong form, no surrogate, nothing
/// above U+10FFFF.
std::size_t utf8_length(std::string_view t);

/// Whether all of `text` is valid UTF-8 in that sense.
bool valid_utf8(std::string_view text);

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_STATUS_H_
