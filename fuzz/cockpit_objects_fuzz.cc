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
#include "xplane/core/status.h"

namespace {

namespace cockpit = brenlow::xplane::cockpit;
namespace protocol = brenlow::protocol;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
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
    require(brenlow::xplane::valid_utf8(m.tooltip), "a tooltip is valid UTF-8");
    require(m.tooltip.find(protocol::WORDS_SEPARATOR) == std::string::npos,
            "a tooltip holds no list separator");
  }
  const std::string tooltip = cockpit::tooltip_text(input);
  require(tooltip.size() <= cockpit::MAX_TOOLTIP_BYTES &&
              brenlow::xplane::valid_utf8(tooltip),
          "tooltip_text gives at most 80 bytes of UTF-8");
  return 0;
}
