// values.json: the folder, reading and refusing, the atomic write.

#include "simlink/values_file.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "json_text.h"
#include "platform.h"
#include "simlink/datagram.h"

namespace brenlow::simlink {
namespace {

namespace fs = std::filesystem;

// Finds the settings folder and reads and writes values.json in it. Reading checks the file's kind
// and size, then its JSON, then each row with check_value_def, the check for definitions in
// general; the first problem refuses the whole file, which is then renamed aside if possible.
// Writing builds the complete text, puts it in a temporary file, and replaces values.json only
// after flushing and closing that file. An environment variable that is set but empty counts as
// unset.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

/// The first values.json.bad-<n> not taken.
fs::path free_bad_name(const fs::path& folder) {
  for (int n = 1;; ++n) {
    fs::path candidate = folder / fmt::format("{}.bad-{}", VALUES_FILE_NAME, n);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // taken.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

/// One row, or the reason it is refused.
std::optional<ValueDef> read_row(const nlohmann::json& row, std::size_t at,
                                 std::string* why) {
  // Rows are counted from 1 in messages: at = 1 with an unknown format gives "value 2 has an
  // invalid format".
  const auto fail = [&](std::string_view field, std::string_view what) {
    *why = fmt::format("value {} has {} {}", at + 1, what, field);
    return std::nullopt;
  };
  if (!row.is_object()) {
    *why = fmt::format("value {} is not an object", at + 1);
    return std::nullopt;
  }
  ValueDef def;
  // A missing key passes only when it is not needed; a key that is present with another type fails
  // either way.
  const auto text = [&](const char* key, std::string* out, bool needed) {
    const auto it = row.find(key);
    if (it == row.end()) return !needed;
    if (!it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
  };
  // A missing key passes and leaves the default already in the variable.
  const auto number = [&](const char* key, double* out) {
    const auto it = row.find(key);
    if (it == row.end()) return true;
    if (!it->is_number()) return false;
    *out = it->get<double>();
    return true;
  };
  std::string format;
  if (!text("state", &def.state, true)) return fail("state", "no text");
  if (!text("name", &def.dataref, true)) return fail("name", "no text");
  if (!text("format", &format, true)) return fail("format", "no text");
  const auto parsed = parse_format(format);
  if (!parsed) return fail("format", "an invalid");
  def.format = *parsed;
  // Read as a double so that 2.0 is accepted as 2 while 1.5 is refused. The bound of 100 only
  // keeps the cast to int in range; check_value_def applies the real limit.
  double decimals = 0;
  if (!number("decimals", &decimals) || decimals != std::trunc(decimals) ||
      std::fabs(decimals) > 100) {
    return fail("decimals", "an invalid");
  }
  def.decimals = static_cast<int>(decimals);
  if (!number("scale", &def.scale)) return fail("scale", "an invalid");
  if (!number("on_at", &def.on_at)) return fail("on_at", "an invalid");
  if (!text("texts", &def.texts, false)) return fail("texts", "an invalid");
  // Also fills def.items. The field names it returns are the row's own keys, so they fit the
  // message as they are.
  if (const auto bad = check_value_def(&def); !bad.empty())
    return fail(bad, "an invalid");
  return def;
}

/// The rows of `bytes`, or the reason they are refused.
std::optional<std::vector<ValueDef>> read_rows(const std::string& bytes,
                                               std::string* why) {
  // The last argument turns exceptions off; bad JSON comes back as a discarded value instead.
  const auto json = nlohmann::json::parse(bytes, nullptr, false);
  if (json.is_discarded()) {
    *why = "it is not JSON";
    return std::nullopt;
  }
  const auto values = json.is_object() ? json.find("values") : json.end();
  // The order matters: `values` is dereferenced only once it is known not to be end().
  if (!json.is_object() || values == json.end() || !values->is_array()) {
    *why = "it holds no \"values\" list";
    return std::nullopt;
  }
  if (values->size() > protocol::MAX_VALUES) {
    *why = fmt::format("it holds more than {} values", protocol::MAX_VALUES);
    return std::nullopt;
  }
  std::vector<ValueDef> rows;
  std::set<std::string, std::less<>> states;
  for (std::size_t i = 0; i < values->size(); ++i) {
    auto def = read_row((*values)[i], i, why);
    if (!def) return std::nullopt;
    // ValueStates finds a state by its name, so two rows with one name could not both be reached.
    if (!states.insert(def->state).second) {
      *why = fmt::format("the state {} is named twice", def->state);
      return std::nullopt;
    }
    rows.push_back(std::move(*def));
  }
  return rows;
}

}  // namespace

std::optional<fs::path> settings_folder() {
  // Comes first on every platform and is used as given, with no "brenlow" folder added.
  if (auto dir = env_path("BRENLOW_SETTINGS_DIR")) return dir;
#if defined(_WIN32)
  if (auto appdata = env_path("APPDATA")) return *appdata / "brenlow";
  return std::nullopt;
#elif defined(__APPLE__)
  if (auto home = env_path("HOME"))
    return *home / "Library" / "Application Support" / "brenlow";
  return std::nullopt;
#else
  // A relative XDG_CONFIG_HOME is passed over and HOME is tried next.
  if (auto config = env_path("XDG_CONFIG_HOME"); config && config->is_absolute())
    return *config / "brenlow";
  if (auto home = env_path("HOME")) return *home / ".config" / "brenlow";
  return std::nullopt;
#endif
}

ValuesRead read_values_file(const fs::path& folder) {
  ValuesRead read;
  const fs::path path = folder / VALUES_FILE_NAME;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  // No file is the normal first start: no values and no refusal.
  if (!fs::exists(status)) return read;
  std::string why;
  if (fs::is_directory(status)) {
    // The status is that of the path itself, so a link to a folder does not match here but is
    // refused by the next branch.
    why = "it is a folder";
  } else if (!fs::is_regular_file(fs::status(path, ec))) {
    // fs::status follows links, so a link to a regular file is accepted.
    why = "it is not a file";
  } else if (const auto size = fs::file_size(path, ec); ec) {
    // Tested before the size, because a failed file_size returns the largest possible value and
    // would be reported as a file that is too large.
    why = "it cannot be read: " + ec.message();
  } else if (size > MAX_VALUES_FILE_BYTES) {
    why = fmt::format("it is larger than {} KiB", MAX_VALUES_FILE_BYTES / 1024);
  } else {
    std::ifstream file(path, std::ios::binary);
    std::string bytes;
    if (file) {
      // Read up to the bound only: the file may have grown since.
      bytes.resize(MAX_VALUES_FILE_BYTES + 1);
      // One byte more than the bound is asked for: getting it shows that the file is too large,
      // without reading the rest.
      file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(file.gcount()));
    }
    // A file shorter than the buffer sets both the fail and the end-of-file bits, which is the
    // normal case. Failing without end of file means that opening or reading went wrong.
    if (!file && !file.eof()) {
      why = "it cannot be read";
    } else if (bytes.size() > MAX_VALUES_FILE_BYTES) {
      why = fmt::format("it is larger than {} KiB", MAX_VALUES_FILE_BYTES / 1024);
    } else if (auto rows = read_rows(bytes, &why)) {
      read.values = std::move(*rows);
      // The only way out for a file that exists without renaming it; every other branch falls
      // through to the refusal below.
      return read;
    }
  }
  read.refused = why;
  const fs::path bad = free_bad_name(folder);
  std::error_code rename_ec;
  fs::rename(path, bad, rename_ec);
  // Left empty when the rename fails, which is how the caller knows that the file is still in
  // place.
  if (!rename_ec) read.kept_as = bad;
  return read;
}

// Writes one row per line. `items` is left out because reading parses it again from `texts`. No
// values gives {"values": []} and a newline.
std::string values_file_text(std::span<const ValueDef> values) {
  std::string out = "{\"values\": [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ValueDef& v = values[i];
    out += i == 0 ? "\n  " : ",\n  ";
    out += "{\"state\": ";
    append_json_string(out, v.state, /*ascii_only=*/false);
    out += ", \"name\": ";
    append_json_string(out, v.dataref, /*ascii_only=*/false);
    out += ", \"format\": ";
    append_json_string(out, format_name(v.format), /*ascii_only=*/false);
    out += fmt::format(", \"decimals\": {}, \"scale\": {}, \"on_at\": {}, \"texts\": ",
                       v.decimals, number_text(v.scale), number_text(v.on_at));
    append_json_string(out, v.texts, /*ascii_only=*/false);
    out += '}';
  }
  out += values.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::error_code write_values_file(const fs::path& folder,
                                  std::span<const ValueDef> values,
                                  const WriteBytes& write) {
  std::error_code ec;
  // A folder that exists already is not an error.
  fs::create_directories(folder, ec);
  if (ec) return ec;
  // In the same folder as the target, so that the replacement stays within one file system.
  const fs::path temporary = folder / fmt::format("{}.tmp", VALUES_FILE_NAME);
  const std::string text = values_file_text(values);
#ifdef _WIN32
  std::FILE* file = ::_wfopen(temporary.c_str(), L"wb");
#else
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
#endif
  if (file == nullptr) return {errno, std::generic_category()};
  const bool written =
      write ? write(file, text)
            : std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // A failed write carries no reason of its own, so this one code stands for all of them.
  if (!written) ec = std::make_error_code(std::errc::no_space_on_device);
  // Flushed before the replacement, so that values.json does not come to name data that has not
  // reached the disk.
  if (!ec) ec = platform::flush_to_disk(file);
  // fclose is the left operand so that it runs after an earlier failure too; its own error counts
  // only when there was none before.
  if (std::fclose(file) != 0 && !ec) ec = {errno, std::generic_category()};
  if (!ec) ec = platform::replace_file(temporary, folder / VALUES_FILE_NAME);
  // A failure before the replacement leaves the previous values.json untouched, and only the
  // temporary file has to go.
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  return ec;
}

}  // namespace brenlow::simlink
