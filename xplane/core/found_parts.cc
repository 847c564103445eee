// FoundParts: the split into parts, then each part written from it.

#include "xplane/core/found_parts.h"

#include "protocol/protocol.h"
#include "xplane/core/datagram_writer.h"

namespace brenlow::xplane {
namespace {

std::size_t escaped_size(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    n += c == '"' || c == '\\' ? 2 : u < 0x20 ? 6 : 1;
  }
  return n;
}

std::size_t digits(int n) {
  std::size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

constexpr std::string_view WORDS = R"(], "words": [)";
constexpr std::string_view PART = R"(], "part": )";
constexpr std::string_view PARTS = R"(, "parts": )";

}  // namespace

FoundParts::FoundParts(std::string_view kind, std::optional<std::string_view> group,
                       std::span<const std::string_view> items,
                       std::span<const std::string_view> words)
    : kind_(kind), items_(items), words_(words) {
  if (group) group_ = std::string(*group);
  std::string head;
  // starts_ is still empty, so write() stops after the head; measuring its real output includes
  // the escaping of kind and group.
  write(0, head);
  head_bytes_ = head.size() + (group_ ? WORDS.size() : 0);
  // The parts' count is written in each part: split assuming its width, and
  // again with a wider one while the count comes out wider.
  std::size_t width = 1;
  // With 12 parts at width 1, digits(12) is 2, so the split is redone with one byte more reserved
  // in each part. The width only grows and the part count is capped, so this ends.
  for (;;) {
    split(static_cast<int>(width));
    const std::size_t needed = digits(parts());
    if (needed <= width) break;
    width = needed;
  }
}

void FoundParts::split(int width) {
  starts_.clear();
  std::size_t i = 0;
  int part = 1;
  end_ = items_.size();
  // The body runs before the test, so an empty list still gets one part.
  do {
    starts_.push_back(i);
    // The last 1 is the closing brace.
    std::size_t bytes = head_bytes_ + PART.size() + digits(part) + PARTS.size() +
                        static_cast<std::size_t>(width) + 1;
    const std::size_t first = i;
    for (; i < items_.size(); ++i) {
      // Two quotes, plus ", " before all but the first: a later name of 10 plain bytes with 5
      // bytes of words costs 14 + 9 = 23.
      std::size_t item = escaped_size(items_[i]) + 2 + (i == first ? 0 : 2);
      if (group_) item += escaped_size(words_of(i)) + 2 + (i == first ? 0 : 2);
      if (bytes + item > protocol::MAX_FOUND_BYTES) break;
      bytes += item;
    }
    if (i == first && i < items_.size()) {
      end_ = i;  // an item no part can hold: it and what follows are left out
      break;
    }
    ++part;
  } while (i < items_.size() && part <= protocol::MAX_FOUND_PARTS);
  // Stopped by the part limit: without this the last part would run on through all remaining
  // items.
  if (i < end_) end_ = i;
}

void FoundParts::write(int part, std::string& out) const {
  out.clear();
  out += R"({"type": "xp_found", "kind": ")";
  detail::append_json_text(out, kind_);
  if (group_) {
    out += R"(", "group": ")";
    detail::append_json_text(out, *group_);
    out += R"(", "names": [)";
  } else {
    out += R"(", "groups": [)";
  }
  if (part < 1 || part > parts()) return;  // the head alone
  const std::size_t first = starts_[static_cast<std::size_t>(part - 1)];
  const std::size_t last =
      part < parts() ? starts_[static_cast<std::size_t>(part)] : end_;
  for (std::size_t i = first; i < last; ++i) {
    if (i != first) out += ", ";
    out += '"';
    detail::append_json_text(out, items_[i]);
    out += '"';
  }
  if (group_) {
    out += WORDS;
    // Same range as the names, so both arrays pair up by position.
    for (std::size_t i = first; i < last; ++i) {
      if (i != first) out += ", ";
      out += '"';
      detail::append_json_text(out, words_of(i));
      out += '"';
    }
  }
  out += PART;
  out += std::to_string(part);
  out += PARTS;
  out += std::to_string(parts());
  out += '}';
}

std::vector<std::string> found_parts(std::string_view kind,
                                     std::optional<std::string_view> group,
                                     std::span<const std::string_view> items,
                                     std::span<const std::string_view> words) {
  const FoundParts answer(kind, group, items, words);
  std::vector<std::string> parts(static_cast<std::size_t>(answer.parts()));
  for (int p = 1; p <= answer.parts(); ++p)
    answer.write(p, parts[static_cast<std::size_t>(p - 1)]);
  return parts;
}

}  // namespace brenlow::xplane
