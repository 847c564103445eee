// values.json: the value states defined from Touch Portal, kept in brenlow's
// settings folder so that they outlive a restart of brenlow, of Touch Portal
// and the import of a new .tpp.
//
// The folder (settings_folder): BRENLOW_SETTINGS_DIR when it is set and not
// empty (tests, the demo, portable installs); else %APPDATA%\brenlow\ on
// Windows, ~/Library/Application Support/brenlow/ on macOS, and
// $XDG_CONFIG_HOME/brenlow/ on Linux ($XDG_CONFIG_HOME when absolute, else
// ~/.config).
//
// The file: {"values": [{"state": "rpm", "name": "<dataref>", "format":
// "number", "decimals": 0, "scale": 1, "on_at": 0.5, "texts": ""}, ...]},
// every row checked as the actions' fields are (value_def.h). A file that is
// not a regular file, larger than MAX_FILE_BYTES, not such JSON, with an
// invalid row, a state named twice or more than MAX_VALUES rows is refused
// whole: read_values_file() renames it values.json.bad-<n> (the first n from
// 1 not taken, never over another file) and says so.
//
// Writing is atomic: the text goes to values.json.tmp in the same folder,
// is flushed to the disk, and is renamed over values.json (on Windows with
// replace-existing), so a crash or a full disk leaves the old file or the new
// one, never part of one. A values.json.tmp left by a crash is not read.
//
// Threads: any; callers serialise the calls for one folder.

#ifndef BRENLOW_SIMLINK_VALUES_FILE_H_
#define BRENLOW_SIMLINK_VALUES_FILE_H_

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/protocol.h"
#include "simlink/value_def.h"

namespace brenlow::simlink {

inline constexpr std::string_view VALUES_FILE_NAME = "values.json";
inline constexpr std::size_t MAX_VALUES_FILE_BYTES = 256 * 1024;

/// The settings folder, as above; nothing when the environment names none
/// (no HOME, no APPDATA).
std::optional<std::filesystem::path> settings_folder();

/// What reading values.json found.
struct ValuesRead {
  std::vector<ValueDef> values;  // empty when the file is absent or refused
  /// Refused: why, in a pilot's words ("it is not JSON"), and where it was
  /// put (empty when it could not be renamed).
  std::string refused;
  std::filesystem::path kept_as;
};

/// Reads `folder`/values.json; a refused file is renamed as above.
ValuesRead read_values_file(const std::filesystem::path& folder);

/// The text of values.json for `values`.
std::string values_file_text(std::span<const ValueDef> values);

/// Writes `values` to `folder`/values.json atomically, making the folder when
/// it is missing. `write` stands in for the writing of the temporary file's
/// bytes in tests (a full disk): it returns false when they could not all be
/// written. The reason when the file could not be written; the old file is
/// then unchanged.
using WriteBytes = std::function<bool(std::FILE* file, std::string_view bytes)>;
std::error_code write_values_file(const std::filesystem::path& folder,
                                  std::span<const ValueDef> values,
                                  const WriteBytes& write = {});

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_VALUES_FILE_H_
