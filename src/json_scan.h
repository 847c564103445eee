// JsonScan: reads a state-update datagram just far enough for the listener,
// and a line from Touch Portal into the tree its handlers take.
//
// Every datagram from the peer is one small flat JSON object, and state updates
// come in bursts. Building the library's tree for each costs five times the
// scan (message_bench: BM_StateDatagramTree against BM_StateDatagramScan, about
// 0.96 against 0.16 us) and more than the rest of the listener's work on a
// datagram (BM_StateDatagram, about 0.8 us), which would take the program's
// CPU per state update from 1.3 to nearly 2 times the floor relay's. So
// JsonScan checks the whole text as strictly as nlohmann::json::parse does (RFC 8259,
// UTF-8 strings, paired \u surrogates, numbers within a double's range, an optional UTF-8
// byte order mark) and locates the members of a top-level object without a tree. A member
// becomes an nlohmann::json only when asked for. Touch Portal's lines want the
// whole tree, and to_json() builds it from the scan: for a cockpit action's
// line about 6,700 instructions against 15,600 in the library's parser with the
// callback that bounds its depth, which were two thirds of the action's cost.
//
// It is stricter in two ways: a text nested deeper than MAX_DEPTH counts as
// not JSON, so that no later step (copying, printing) recurses without limit on
// hostile input; and a NUL byte ends nothing: text after it is trailing garbage.

#ifndef BRENLOW_JSON_SCAN_H_
#define BRENLOW_JSON_SCAN_H_

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenlow {

class JsonScan {
 public:
  static constexpr std::size_t MAX_DEPTH = 64;

  enum class Kind { kInvalid, kObject, kArray, kString, kNumber, kBoolean, kNull };

  /// Checks `text`, which must outlive the scan's use. Returns the kind of its
  /// top-level value, kInvalid when it is not JSON. Reusable: each call forgets
  /// the previous text.
  Kind scan(std::string_view text);

  /// The member `key` when it is a JSON string, unescaped.
  std::optional<std::string> string_member(std::string_view key) const;

  /// The member `key` as nlohmann::json::parse would give it (the last one
  /// when a key repeats, as a parsed tree keeps it); null when absent.
  nlohmann::json json_member(std::string_view key) const;

  /// The whole text as nlohmann::json::parse would give it, built from the
  /// scanned text without the library's parser. REQUIRES: the last scan()
  /// returned kObject.
  nlohmann::json to_json() const;

  /// The name of `kind` as nlohmann::json::type_name() spells it.
  static const char* kind_name(Kind kind);

 private:
  struct Member {
    std::string key;       // unescaped
    std::string_view raw;  // the value's text
  };

  /// The text that `raw`, a valid JSON string with its quotes, stands for:
  /// escapes resolved, quotes removed.
  static std::string unescape(std::string_view raw);
  /// One valid JSON value's raw text as a tree.
  static nlohmann::json value_to_json(std::string_view raw);
  /// The valid JSON value at text[p] as a tree, p moved past it; it recurses
  /// once per level, which the scan has bounded by MAX_DEPTH.
  static nlohmann::json build(std::string_view text, std::size_t& p);
  /// A string, number or literal's raw text as a tree.
  static nlohmann::json leaf_to_json(std::string_view raw);
  bool scan_string(std::size_t& p, std::string* unescaped) const;
  bool scan_number(std::size_t& p) const;
  const Member* find(std::string_view key) const;

  std::string_view text_;
  std::vector<Member> members_;
  std::vector<char> stack_;
};

}  // namespace brenlow

#endif  // BRENLOW_JSON_SCAN_H_
