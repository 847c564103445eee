// Finding and reading mapping.json.

#include "xplane/core/mapping_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>

namespace brenlow::xplane {
namespace {

namespace fs = std::filesystem;

/// UTF-8, in the system's own form (backslashes on Windows).
std::string shown(const fs::path& path) {
  // u8string() gives char8_t units, which std::string does not take directly, so the bytes are
  // copied over one by one.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  // With `ec` given, a path that cannot be looked at counts as absent instead of throwing.
  return fs::exists(path, ec);
}

// Adds one line to `out.misplaced` for each candidate that exists; `found` is left alone, so a
// stray copy never changes the outcome.
void find_misplaced(const fs::path& folder, const fs::path& right, MappingSource& out) {
  const std::string goes = "; mapping.json is read from " + shown(right) + " only";
  auto note = [&](const fs::path& path, std::string_view advice) {
    if (exists_here(path))
      out.misplaced.push_back(shown(path) + " is not read: " + std::string(advice) +
                              goes);
  };
  note(folder / "mapping.json.txt",
       "rename it mapping.json (Windows may hide the .txt at its end)");
  for (const char* platform : {"lin_x64", "win_x64", "mac_x64"}) {
    note(folder / platform / "mapping.json", "move it up one folder");
    note(folder / platform / "mapping.json.txt",
         "move it up one folder and rename it mapping.json");
  }
  if (folder.has_parent_path()) {
    note(folder.parent_path() / "mapping.json", "move it into the brenlow folder");
  }
}

void unreadable(MappingSource& out, std::string why) {
  out.found = MappingSource::Found::kUnreadable;
  out.why = std::move(why);
}

}  // namespace

MappingSource read_mapping_source(const fs::path& folder) {
  MappingSource out;
  const fs::path file = folder / "mapping.json";
  out.path = shown(file);
  // Done before the first return, so the notes come with every outcome, a missing mapping.json
  // included.
  find_misplaced(folder, file, out);

  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // Tested before `ec`, which may be set for a missing file too; the other order could turn kNone
  // into kUnreadable.
  if (status.type() == fs::file_type::not_found) return out;
  if (ec) {
    unreadable(out, "cannot look at " + out.path + " (" + ec.message() + ")");
    return out;
  }
  if (status.type() == fs::file_type::directory) {
    unreadable(out, out.path + " is a folder, not a file");
    return out;
  }
  // status() follows links, so a link to a regular file passes; a pipe or device, which could
  // block the read, stops here.
  if (status.type() != fs::file_type::regular) {
    unreadable(out, out.path + " is not a plain file");
    return out;
  }
  const auto size = fs::file_size(file, ec);
  if (ec) {
    unreadable(out, "cannot read " + out.path + " (" + ec.message() + ")");
    return out;
  }
  // Exactly 1048576 bytes still passes, 1048577 does not; checked before the buffer is allocated.
  if (size > MAX_MAPPING_FILE_SIZE) {
    unreadable(out, out.path + " is " + std::to_string(size) +
                        " bytes, more than the 1 MiB (1048576 bytes) a mapping file "
                        "may be");
    return out;
  }
  // The stream gives no reason for a failed open, so errno is cleared first lest an older error be
  // reported.
  errno = 0;
  // Binary, because Windows text mode would shorten each CR LF and the read below would fall short
  // of `size`.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int error = errno;
    unreadable(out, "cannot open " + out.path +
                        (error != 0 ? " (" + std::generic_category().message(error) + ")"
                                    : std::string()));
    return out;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  // Fails if the file shrank since its size was taken; zero bytes read well and are caught as
  // empty below.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    unreadable(out, "cannot read " + out.path);
    return out;
  }
  if (text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff")) {
    unreadable(out, out.path + " is UTF-16 text; save it as UTF-8");
    return out;
  }
  // Catches UTF-16 without a byte-order mark: there "{" is the bytes 7B 00 or 00 7B.
  if (text.find('\0') != std::string::npos) {
    unreadable(out, out.path + " holds NUL bytes (UTF-16 text?); save it as UTF-8");
    return out;
  }
  if (text.starts_with("\xef\xbb\xbf")) {
    out.had_bom = true;
    text.erase(0, 3);
  }
  // True for no characters at all, so a file of zero bytes or of only a byte-order mark, erased
  // above, is empty too.
  if (std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
      })) {
    unreadable(out, out.path + " is empty");
    return out;
  }
  out.found = MappingSource::Found::kText;
  out.text = std::move(text);
  return out;
}

}  // namespace brenlow::xplane
