// Paths as X-Plane passes them with native paths on: UTF-8 text. On Windows a
// std::filesystem::path made from a char string reads it in the local code
// page, which garbles any letter beyond ASCII; these go through char8_t, so
// that a path is UTF-8 text on every system, and the wide-character file
// functions see the right letters on Windows.

#ifndef BRENLOW_XPLANE_PLUGIN_UTF8_PATH_H_
#define BRENLOW_XPLANE_PLUGIN_UTF8_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace brenlow::xplane {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// In the system's own form (backslashes on Windows).
inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_PLUGIN_UTF8_PATH_H_
