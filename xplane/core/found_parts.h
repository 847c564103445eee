// The parts of one xp_found answer, byte for byte as brenlow reads them:
//
//   {"type": "xp_found", "kind": "<kind>", "groups": ["<group>", ...],
//    "part": <p>, "parts": <n>}
//   {"type": "xp_found", "kind": "<kind>", "group": "<group>",
//    "names": ["<name>", ...], "words": ["<words>", ...], "part": <p>,
//    "parts": <n>}
//
// (each on one line). Every part is at most protocol::MAX_FOUND_BYTES and
// holds as many whole items as fit, in order (a name with its words); an
// empty list is one part with
// none. Texts are escaped as JSON strings ('"', '\' and the control
// characters; other bytes as they are). At most protocol::MAX_FOUND_PARTS
// parts: items beyond them, and an item too long for a part of its own
// (none of the names and groups the catalogue holds), are left out.
//
// Pure: any thread. Owns nothing of the items; the views must outlive it.

#ifndef BRENLOW_XPLANE_CORE_FOUND_PARTS_H_
#define BRENLOW_XPLANE_CORE_FOUND_PARTS_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenlow::xplane {

class FoundParts {
 public:
  /// The answer of `kind` (protocol::KIND_COMMANDS or KIND_DATAREFS): the
  /// list of groups when `group` is nothing, else that group's names and
  /// their `words` (one per name; missing ones are "").
  FoundParts(std::string_view kind, std::optional<std::string_view> group,
             std::span<const std::string_view> items,
             std::span<const std::string_view> words = {});

  /// How many parts: 1 to MAX_FOUND_PARTS.
  int parts() const { return static_cast<int>(starts_.size()); }
  /// Part `part` (1 to parts()) into `out`, in place of what it held.
  void write(int part, std::string& out) const;

 private:
  /// The split into parts when `parts` has `width` digits: each part's first
  /// item into starts_.
  void split(int width);
  std::string_view words_of(std::size_t i) const {
    return i < words_.size() ? words_[i] : std::string_view();
  }

  std::string kind_;
  std::optional<std::string> group_;
  std::span<const std::string_view> items_;
  std::span<const std::string_view> words_;
  std::vector<std::size_t> starts_;  // each part's first item
  std::size_t end_ = 0;              // items past this are left out
  std::size_t head_bytes_ = 0;
};

/// Every part of the answer, in order (for tests, and for whoever needs them
/// all at once).
std::vector<std::string> found_parts(std::string_view kind,
                                     std::optional<std::string_view> group,
                                     std::span<const std::string_view> items,
                                     std::span<const std::string_view> words = {});

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_FOUND_PARTS_H_
