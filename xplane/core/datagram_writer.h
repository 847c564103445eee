// The datagrams brenlow.xpl sends brenlow, written byte for byte as brenlow
// reads them: state_update (a component's number), xp_value (a state's
// text), xp_dataref (a watched dataref's number), xp_status (the heartbeat),
// xp_hello, xp_watching (a watch list taken), xp_problem (what could not be
// done) and learning's. None is longer than protocol::MAX_DATAGRAM_BYTES.
//
// Owns one buffer that every report is written into, so a report allocates
// nothing (the per-frame path); only the hello, whose version may be of any
// length, allocates. Each datagram is handed to `send` as a view that is
// valid only during the call. X-Plane's main thread only.

#ifndef BRENLOW_XPLANE_CORE_DATAGRAM_WRITER_H_
#define BRENLOW_XPLANE_CORE_DATAGRAM_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brenlow::xplane::detail {

/// Appends `text` to `out` as the inside of a JSON string: '"', '\\' and the
/// control characters escaped, every other byte as it is.
void append_json_text(std::string& out, std::string_view text);

class DatagramWriter {
 public:
  /// An empty `send` sends nothing.
  explicit DatagramWriter(std::function<void(std::string_view datagram)> send);
  DatagramWriter(const DatagramWriter&) = delete;
  DatagramWriter& operator=(const DatagramWriter&) = delete;

  /// {"type": "state_update", "component": "<component>", "state": <value>}
  void state_update(std::string_view component, double value);
  /// {"type": "xp_value", "name": "<name>", "value": "<text>"}: `name` a
  /// state name (a-z 0-9 _), `text` at most MAX_STATE_TEXT bytes, escaped.
  void xp_value(std::string_view name, std::string_view text);
  /// {"type": "xp_dataref", "name": "<name>", "value": <value>}: `name` a
  /// valid dataref name (nothing to escape).
  void xp_dataref(std::string_view name, double value);
  /// {"type": "xp_status", "aircraft": "<aircraft>", "icao": "<icao>",
  /// "profile": "<profile>", "problems": <problems>, "learning": true|false}:
  /// each text a status_field (at most 64 bytes, no control character),
  /// escaped.
  void xp_status(std::string_view aircraft, std::string_view icao,
                 std::string_view profile, int problems, bool learning);
  /// {"type": "xp_watching", "list": <list>, "names": <names>}
  void xp_watching(std::uint64_t list, std::size_t names);
  /// {"type": "xp_problem", "text": "<text>"}: `text` as valid UTF-8 (each
  /// byte of a broken sequence and each control character a '?'), cut to at
  /// most protocol::MAX_PROBLEM_TEXT_BYTES bytes at a character's start,
  /// escaped.
  void xp_problem(std::string_view text);
  /// {"type": "xp_hello", "version": "<version>"}, the version escaped.
  void xp_hello(std::string_view version);
  /// A datagram written elsewhere (an xp_found part), sent as it is.
  void send(std::string_view datagram);
  /// {"type": "xp_learning", "on": true|false, "ready": true|false}
  void xp_learning(bool on, bool ready);
  /// {"type": "xp_learned", "kind": "command", "name": "<name>"}: `name` a
  /// valid command name (nothing to escape); with "words": "<words>"
  /// (escaped) after the name when there are some.
  void xp_learned_command(std::string_view name, std::string_view words = {});
  /// {"type": "xp_learned", "kind": "dataref", "name": "<name>", "value":
  /// <value>}: `name` a valid dataref name, the value written as xp_dataref
  /// writes it; "words" as for a command.
  void xp_learned_dataref(std::string_view name, double value,
                          std::string_view words = {});

 private:
  const std::function<void(std::string_view)> send_;
  // The datagram being written. The longest is a state's: 128 bytes of text,
  // each escaped to at most 6 (a status: three texts of 64, each byte
  // escaped to at most 2).
  std::array<char, 1024> out_{};
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_DATAGRAM_WRITER_H_
