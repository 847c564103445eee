// Finding and reading mapping.json in brenlow.xpl's folder
// (Resources/plugins/brenlow/, the parent of lin_x64/, win_x64/, mac_x64/),
// with what a pilot should be told about it: where it was looked for, why a
// file there cannot be read, and the files of a likely mistake nearby (in a
// platform folder, named mapping.json.txt, or in the plugins folder) that are
// not read. Reads with the standard library only; the size is checked before
// anything is read, so no file stalls it. Throws nothing but std::bad_alloc;
// any thread.

#ifndef BRENLOW_XPLANE_CORE_MAPPING_SOURCE_H_
#define BRENLOW_XPLANE_CORE_MAPPING_SOURCE_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brenlow::xplane {

/// A mapping file larger than this is not read.
inline constexpr std::size_t MAX_MAPPING_FILE_SIZE = 1 << 20;

struct MappingSource {
  enum class Found {
    kNone,        // no mapping.json: the built-in table
    kText,        // `text` is the file's
    kUnreadable,  // there, but not to be read as a mapping: `why`
  } found = Found::kNone;
  /// mapping.json's path, UTF-8, in the system's own form.
  std::string path;
  /// kText: the file's bytes, a UTF-8 byte-order mark left out.
  std::string text;
  /// kText: it began with a UTF-8 byte-order mark.
  bool had_bom = false;
  /// kUnreadable: why, one line without "what is used instead", e.g.
  /// "<path> is empty".
  std::string why;
  /// One line for each file nearby that looks meant as mapping.json and is not
  /// read, naming where it goes.
  std::vector<std::string> misplaced;
};

/// Looks for mapping.json in `folder` (the plugin's folder) and reads it.
MappingSource read_mapping_source(const std::filesystem::path& folder);

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_MAPPING_SOURCE_H_
