// Fuzz target: the lines of an aircraft's cockpit object and of its .acf, as
// brenlow.xpl's cockpit reader takes them (files anyone can write). Every
// manipulator kept names only valid X-Plane names and carries a tooltip of
// valid UTF-8, at most 80 bytes, without the list's separator; the collector
// keeps to its bound; an .acf line gives a trimmed path or nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "protocol/protocol.h"
#include "xplane/core/cockpit_objects.h"

namespace {

namespace cockpit = brenlow::xplane::cockpit;
namespace protocol = brenlow::protocol;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

constexpr std::size_t MAX_MANIPULATORS = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  cockpit::ManipulatorCollector collector(MAX_MANIPULATORS);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    collector.line(line);
    if (const auto object = cockpit::acf_object_of_line(line)) {
      require(!object->path.empty(), "an .acf object's path is not empty");
      require(object->path.front() != ' ' && object->path.back() != ' ',
              "an .acf object's path is trimmed");
    }
    if (line.starts_with("#next")) collector.next_object();
    start = end + 1;
  }
  require(collector.manipulators().size() <= MAX_MANIPULATORS,
          "the collector keeps to its bound");
  for (const cockpit::Manipulator& m : collector.manipulators()) {
    require(!m.commands.empty() || !m.datarefs.empty(), "a manipulator names something");
    for (const auto& name : m.commands)
      require(protocol::valid_xp_path(name), "a command name is valid");
    for (const auto& name : m.datarefs)
      require(protocol::valid_xp_dataref_name(name), "a dataref name is valid");
    require(m.tooltip.size() <= cockpit::MAX_TOOLTIP_BYTES,
            "a tooltip is at most 80 bytes");
    require(valid_utf8(m.tooltip), "a tooltip is valid UTF-8");
    require(m.tooltip.find(protocol::WORDS_SEPARATOR) == std::string::npos,
            "a tooltip holds no list separator");
  }
  const std::string tooltip = cockpit::tooltip_text(input);
  require(tooltip.size() <= cockpit::MAX_TOOLTIP_BYTES && valid_utf8(tooltip),
          "tooltip_text gives at most 80 bytes of UTF-8");
  return 0;
}
