// The cockpit objects' manipulator records, the .acf's object list and the
// walk of the aircraft's folder.

#include "xplane/core/cockpit_objects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "protocol/protocol.h"
#include "xplane/core/status.h"

namespace brenlow::xplane::cockpit {
namespace {

namespace fs = std::filesystem;

// An object or .acf read a chunk at a time. On POSIX it is opened without
// waiting and checked to be a regular file on the open descriptor itself, so
// a file swapped for a FIFO after the folder's checks cannot block the
// reading thread (nor Disable, which joins it); Windows has no such files.
class CockpitFile {
 public:
  explicit CockpitFile(const fs::path& path) {
#ifdef _WIN32
    in_.open(path, std::ios::binary);
    open_ = static_cast<bool>(in_);
#else
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. Callers pass canonical
    // paths, so a link there can only have appeared after the path was resolved.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      open_ = true;
    } else if (fd_ >= 0) {
      ::close(fd_);
      // Back to -1, so that the destructor does not close the same descriptor a second time.
      fd_ = -1;
    }
#endif
  }
  ~CockpitFile() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  // A copy would hold the same descriptor, and both destructors would close it.
  CockpitFile(const CockpitFile&) = delete;
  CockpitFile& operator=(const CockpitFile&) = delete;

  bool open() const { return open_; }
  bool failed() const { return failed_; }

  /// Up to `size` bytes into `out`; 0 at the end or on a failure.
  std::size_t read(char* out, std::size_t size) {
#ifdef _WIN32
    in_.read(out, static_cast<std::streamsize>(size));
    // Only bad() counts as a failure: the last, short read of a file also sets the fail and end
    // bits, and its bytes are still returned through gcount().
    if (in_.bad()) failed_ = true;
    return static_cast<std::size_t>(in_.gcount());
#else
    for (;;) {
      const ssize_t got = ::read(fd_, out, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      // A signal arrived before any byte was read; nothing is lost by asking again.
      if (errno == EINTR) continue;
      // The caller sees 0 both here and at the end of the file, and tells them apart by failed().
      failed_ = true;
      return 0;
    }
#endif
  }

 private:
#ifdef _WIN32
  std::ifstream in_;
#else
  int fd_ = -1;
#endif
  bool open_ = false;
  bool failed_ = false;
};

// How a manipulator record names things: the arguments before its tooltip
// (the cursor is argument 1), which of them are commands and which datarefs
// (numbered from 1; 0 ends the list).
struct Record {
  std::string_view keyword;
  int fixed;
  std::array<int, 2> commands;
  std::array<int, 2> datarefs;
};

// For example, a toggle line "hand 1 0 acme/lt/dome Dome light" has 4 fixed arguments, the 4th
// being the dataref, so the tooltip is "Dome light". A `fixed` that is off by one would put part
// of a name into the tooltip or lose the tooltip's first word.
constexpr std::array<Record, 20> RECORDS = {{
    {"ATTR_manip_command", 2, {2, 0}, {0, 0}},
    {"ATTR_manip_command_axis", 6, {5, 6}, {0, 0}},
    {"ATTR_manip_command_knob", 3, {2, 3}, {0, 0}},
    {"ATTR_manip_command_switch_up_down", 3, {2, 3}, {0, 0}},
    {"ATTR_manip_command_switch_left_right", 3, {2, 3}, {0, 0}},
    {"ATTR_manip_command_knob2", 2, {2, 0}, {0, 0}},
    {"ATTR_manip_command_switch_up_down2", 2, {2, 0}, {0, 0}},
    {"ATTR_manip_command_switch_left_right2", 2, {2, 0}, {0, 0}},
    {"ATTR_manip_drag_xy", 9, {0, 0}, {8, 9}},
    {"ATTR_manip_drag_axis", 7, {0, 0}, {7, 0}},
    {"ATTR_manip_drag_axis_pix", 7, {0, 0}, {7, 0}},
    {"ATTR_manip_push", 4, {0, 0}, {4, 0}},
    {"ATTR_manip_radio", 3, {0, 0}, {3, 0}},
    {"ATTR_manip_toggle", 4, {0, 0}, {4, 0}},
    {"ATTR_manip_delta", 6, {0, 0}, {6, 0}},
    {"ATTR_manip_wrap", 6, {0, 0}, {6, 0}},
    {"ATTR_manip_axis_knob", 6, {0, 0}, {6, 0}},
    {"ATTR_manip_axis_switch_up_down", 6, {0, 0}, {6, 0}},
    {"ATTR_manip_axis_switch_left_right", 6, {0, 0}, {6, 0}},
    {"ATTR_manip_drag_rotate", 16, {0, 0}, {15, 16}},
}};
// The records that add to the previous manipulator or make none.
constexpr std::string_view MANIP_NONE = "ATTR_manip_none";
constexpr std::string_view MANIP_NOOP = "ATTR_manip_noop";
constexpr std::string_view MANIP_WHEEL = "ATTR_manip_wheel";
constexpr std::string_view MANIP_KEYFRAME = "ATTR_manip_keyframe";
constexpr std::string_view AXIS_DETENTED = "ATTR_axis_detented";
constexpr int DETENTED_DATAREF = 6;
constexpr std::string_view MANIP_PREFIX = "ATTR_manip_";
// split() writes field[1] to field[fixed] without a bounds check, so a record with more than 16
// arguments needs this raised too.
constexpr std::size_t MAX_FIELDS = 17;  // the keyword and drag_rotate's 16

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A record's line cut into its keyword, `fixed` arguments and the rest (the
// tooltip). A line whose first separator is a tab is cut on single tabs (two
// tabs are an empty field between); any other on runs of blanks. Missing
// arguments are empty.
struct Fields {
  // Views into the line given to split(): they hold only as long as that line's buffer does.
  std::array<std::string_view, MAX_FIELDS> field{};
  std::string_view rest;
};

Fields split(std::string_view line, std::size_t keyword_end, int fixed) {
  Fields f;
  f.field[0] = line.substr(0, keyword_end);
  std::size_t at = keyword_end;
  // The first separator decides for the whole line. On a tab line "1", tab, tab, "x" has an empty
  // field between, and a field may contain spaces; on a blank line the same text has two fields.
  const bool tabs = at < line.size() && line[at] == '\t';
  if (tabs) {
    for (int i = 1; i <= fixed; ++i) {
      // The line ended early: the remaining fields and the tooltip stay empty, and the collector
      // passes over empty names.
      if (at >= line.size()) return f;
      ++at;  // the tab before this field
      const std::size_t end = std::min(line.find('\t', at), line.size());
      f.field[static_cast<std::size_t>(i)] = trim_blanks(line.substr(at, end - at));
      at = end;
    }
  } else {
    for (int i = 1; i <= fixed; ++i) {
      while (at < line.size() && is_blank(line[at])) ++at;
      std::size_t end = at;
      while (end < line.size() && !is_blank(line[end])) ++end;
      f.field[static_cast<std::size_t>(i)] = line.substr(at, end - at);
      at = end;
    }
  }
  // `at` stands on the separator after the last fixed argument, which the trim removes. Blanks
  // inside the tooltip stay.
  f.rest = trim_blanks(line.substr(std::min(at, line.size())));
  return f;
}

// Covers code points up to U+FFFF, which is enough for the table below and for single bytes.
// U+20AC, for example, becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252's bytes 0x80 to 0x9F; U+FFFD for the five it leaves undefined.
constexpr std::array<std::uint16_t, 32> CP1252_HIGH = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Bytes from 0xA0 up have the same number in Unicode, so only 0x80 to 0x9F need the table.
std::string from_cp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else if (b < 0xA0)
      append_utf8(out, CP1252_HIGH[b - 0x80u]);
    else
      append_utf8(out, b);
  }
  return out;
}

// Changes A to Z only and leaves the bytes of UTF-8 sequences alone, so the result does not depend
// on the locale. Accented letters therefore still differ by case.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

// The file's name as UTF-8 (Windows keeps wide names).
std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
// 1234,567 and then 1,234,567.
std::string with_thousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3;) {
    at -= 3;
    digits.insert(at, 1, ',');
  }
  return digits;
}

// Order matters here: the text is made valid UTF-8 first, then control characters and separators
// go, and only then is it trimmed and cut to length.
std::string tooltip_text(std::string_view raw) {
  // The choice is made for the whole text: one invalid sequence and all of it is read as
  // Windows-1252.
  std::string text = valid_utf8(raw) ? std::string(raw) : from_cp1252(raw);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  // An entry's text joins the tooltip and the name with this separator, so a tooltip that
  // contained it would be split in the wrong place.
  for (std::size_t at; (at = text.find(protocol::WORDS_SEPARATOR)) != std::string::npos;)
    text.replace(at, protocol::WORDS_SEPARATOR.size(), " - ");
  std::string_view t = trim_blanks(text);
  if (t == "none") return {};
  // Cut on a character boundary: never inside a UTF-8 sequence.
  std::size_t end = 0;
  while (end < t.size()) {
    const std::size_t n = utf8_length(t.substr(end));
    if (end + n > MAX_TOOLTIP_BYTES) break;
    end += n;
  }
  // Trimmed again, as the cut may fall just after a blank.
  return std::string(trim_blanks(t.substr(0, end)));
}

// Takes one line of an object. A manipulator record becomes a new entry or is matched to an equal
// one, and previous_ keeps its index so that a following detent line can add its dataref there.
// Lines that end a manipulator, or make none that is kept, clear previous_.
void ManipulatorCollector::line(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  line.remove_prefix(start);
  // Geometry, comments and every other attribute end here, on their first
  // bytes.
  if (line.size() < 10 || line.compare(0, 5, "ATTR_") != 0) return;
  std::size_t keyword_end = 0;
  while (keyword_end < line.size() && !is_blank(line[keyword_end])) ++keyword_end;
  const std::string_view keyword = line.substr(0, keyword_end);

  if (keyword == AXIS_DETENTED) {
    // A detent line has no manipulator of its own; without one before it there is nothing to add
    // the dataref to.
    if (!previous_) return;
    const Fields f = split(line, keyword_end, DETENTED_DATAREF);
    const std::string_view dataref = f.field[DETENTED_DATAREF];
    if (dataref.empty() || dataref == "none") return;
    if (!protocol::valid_xp_dataref_name(dataref)) {
      // Every bad name is counted, but only the first is kept, for the log.
      if (bad_names_++ == 0) first_bad_name_ = dataref;
      return;
    }
    // previous_ is an index and not a pointer, because manipulators_ may move its elements as it
    // grows.
    auto& names = manipulators_[*previous_].datarefs;
    if (std::find(names.begin(), names.end(), dataref) == names.end())
      names.emplace_back(dataref);
    return;
  }
  if (keyword.compare(0, MANIP_PREFIX.size(), MANIP_PREFIX) != 0) return;
  // previous_ is left as it is, so a detent line after one of these still belongs to the
  // manipulator before.
  if (keyword == MANIP_WHEEL || keyword == MANIP_KEYFRAME) return;  // no names
  if (keyword == MANIP_NONE || keyword == MANIP_NOOP) {
    previous_.reset();
    return;
  }
  const auto record = std::find_if(RECORDS.begin(), RECORDS.end(),
                                   [&](const Record& r) { return r.keyword == keyword; });
  if (record == RECORDS.end()) {
    ++unknown_;
    // Cleared so that a detent line after the unknown record is not added to the manipulator
    // before it.
    previous_.reset();
    return;
  }

  const Fields f = split(line, keyword_end, record->fixed);
  Manipulator m;
  // Taken from the table, whose literals last as long as the program, and not from the line, whose
  // buffer is reused for later ones.
  m.keyword = record->keyword;
  // Collects the valid names at the given argument positions, each once. A knob with the same
  // command both ways thus lists it once, and an argument of "none" counts as no name, not as a
  // bad one.
  const auto take = [&](const std::array<int, 2>& at, std::vector<std::string>& names,
                        bool (*valid)(std::string_view)) {
    for (const int i : at) {
      if (i == 0) continue;
      const std::string_view name = f.field[static_cast<std::size_t>(i)];
      if (name.empty() || name == "none") continue;
      if (!valid(name)) {
        if (bad_names_++ == 0) first_bad_name_ = name;
        continue;
      }
      if (std::find(names.begin(), names.end(), name) == names.end())
        names.emplace_back(name);
    }
  };
  take(record->commands, m.commands,
       [](std::string_view n) { return protocol::valid_xp_path(n); });
  take(record->datarefs, m.datarefs,
       [](std::string_view n) { return protocol::valid_xp_dataref_name(n); });
  // Cleared before the returns below: a record that names nothing, or that no longer fits, must
  // not leave the earlier manipulator to receive its detents.
  previous_.reset();
  if (m.commands.empty() && m.datarefs.empty()) return;  // names nothing to list
  m.tooltip = tooltip_text(f.rest);

  // The key is the keyword, the commands, the datarefs and the tooltip, separated by newlines.
  // Tooltips have had their control characters replaced, so they cannot contain the separator. The
  // same control drawn several times gives one entry, while another tooltip makes another.
  std::string key(m.keyword);
  for (const auto* names : {&m.commands, &m.datarefs}) {
    key += '\n';
    for (const std::string& name : *names) (key += name) += ' ';
  }
  (key += '\n') += m.tooltip;
  // Looked up before the limit is checked, so a repeat is still recognised when the list is full
  // and does not mark it as full.
  if (const auto found = seen_.find(key); found != seen_.end()) {
    previous_ = found->second;
    return;
  }
  if (manipulators_.size() >= max_) {
    full_ = true;
    return;
  }
  // The size before push_back is the index the new element will get; both lines must come before
  // it.
  seen_.emplace(std::move(key), manipulators_.size());
  previous_ = manipulators_.size();
  manipulators_.push_back(std::move(m));
}

// Judges the first three lines by their first word: "A" or "I", then "800", then "OBJ". Text after
// that word is ignored, but a blank line among them gives kNot.
HeaderCheck::Verdict HeaderCheck::line(std::string_view line) {
  // A UTF-8 byte order mark can only stand at the very start, so it is taken off the first line
  // alone.
  if (seen_ == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  line = trim_blanks(line);
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  const std::string_view first = line.substr(0, end);
  switch (seen_++) {
    case 0: return first == "A" || first == "I" ? Verdict::kMore : Verdict::kNot;
    case 1: return first == "800" ? Verdict::kMore : Verdict::kNot;
    case 2: return first == "OBJ" ? Verdict::kObj8 : Verdict::kNot;
    default: return Verdict::kObj8;
  }
}

// For example, "P _obja/12/_v10_att_file_stl lights/dome.obj" gives number 12 and path
// "lights/dome.obj". Any other line gives nothing.
std::optional<AcfObject> acf_object_of_line(std::string_view line) {
  static constexpr std::string_view HEAD = "_obja/";
  static constexpr std::string_view TAIL = "/_v10_att_file_stl";
  line = trim_blanks(line);
  if (line.size() < 2 || line[0] != 'P' || !is_blank(line[1])) return std::nullopt;
  line = trim_blanks(line.substr(2));
  std::size_t key_end = 0;
  while (key_end < line.size() && !is_blank(line[key_end])) ++key_end;
  const std::string_view key = line.substr(0, key_end);
  // The "<=" demands at least one character between head and tail, and keeps the length computed
  // below from wrapping.
  if (key.size() <= HEAD.size() + TAIL.size() || key.substr(0, HEAD.size()) != HEAD ||
      key.substr(key.size() - TAIL.size()) != TAIL)
    return std::nullopt;
  const std::string_view digits =
      key.substr(HEAD.size(), key.size() - HEAD.size() - TAIL.size());
  // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the sum below cannot
  // overflow.
  if (digits.size() > 9) return std::nullopt;
  AcfObject object;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    object.number = object.number * 10 + (c - '0');
  }
  // The whole rest of the line, so a path may contain spaces.
  const std::string_view path = trim_blanks(line.substr(key_end));
  if (path.empty()) return std::nullopt;
  object.path = path;
  return object;
}

// Walks the path one segment at a time below the folder, accepting another spelling in upper and
// lower case. "../Acme_cockpit.obj", for example, goes into "objects", back out of it and on to
// the file beside the .acf, while one more ".." would be kOutside.
ObjectPath resolve_object_path(const fs::path& folder, std::string_view acf_path) {
  ObjectPath out;
  std::string text(acf_path);
  std::replace(text.begin(), text.end(), '\\', '/');
  // Absolute on any system: "/x", "C:x", "//server/x".
  if (text.empty() || text[0] == '/' || text.find(':') != std::string::npos) {
    out.found = ObjectPath::Found::kOutside;
    return out;
  }
  // The .acf's paths count from the "objects" folder, which is looked up like any other segment
  // and so may itself be spelled "Objects".
  std::vector<std::string_view> segments = {"objects"};
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('/', at), text.size());
    const std::string_view segment = std::string_view(text).substr(at, end - at);
    if (!segment.empty() && segment != ".") segments.push_back(segment);
    at = end + 1;
  }
  std::vector<fs::path> names;  // below `folder`
  for (const std::string_view segment : segments) {
    if (segment == "..") {
      if (names.empty()) {
        out.found = ObjectPath::Found::kOutside;
        return out;
      }
      names.pop_back();
      continue;
    }
    fs::path here = folder;
    for (const auto& name : names) here /= name;
    // Built from char8_t so that the bytes are taken as UTF-8 on Windows too, and not in the
    // system's code page.
    const fs::path exact(std::u8string_view(
        reinterpret_cast<const char8_t*>(segment.data()), segment.size()));
    std::error_code ec;
    // The exact spelling wins and spares reading the directory. symlink_status does not follow a
    // link, so a link to nothing is accepted here and reported as missing by read_object().
    if (fs::exists(fs::symlink_status(here / exact, ec))) {
      names.push_back(exact);
      continue;
    }
    std::optional<fs::path> match;
    for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec)) {
      if (equal_ignoring_case(utf8_of(it->path().filename()), segment)) {
        match = it->path().filename();
        break;
      }
    }
    if (!match) return out;  // kMissing
    names.push_back(*match);
  }
  // Says only that each name exists; whether links lead outside the folder and whether it is a
  // regular file is for read_object() to check.
  out.found = ObjectPath::Found::kFile;
  out.path = folder;
  for (const auto& name : names) out.path /= name;
  return out;
}

namespace {

// One aircraft's reading: the budget, what was skipped, what was read.
class Reading {
 public:
  Reading(const fs::path& acf, const std::atomic<bool>& stop, const CockpitLimits& limits)
      : acf_(acf), stop_(stop), limits_(limits), collector_(limits.manipulators) {}

  CockpitRead run();

 private:
  enum class Kind { kAcf, kObject };
  // Reads `path` line by line into the .acf's list or the collector. False
  // when it was no OBJ8 object.
  bool read_file(const fs::path& path, Kind kind);
  // Reads an object found at `path` unless it leads outside the folder, is no
  // regular file or was read already.
  void read_object(const fs::path& path);
  void take_line(std::string_view line, Kind kind, HeaderCheck& header, bool& obj8,
                 bool& done);
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  std::string shown(const fs::path& path) const;
  void every_object_of_folder();

  const fs::path acf_;
  // A reference: the flag must outlive the reading, and setting it from another thread ends the
  // loops at their next check.
  const std::atomic<bool>& stop_;
  const CockpitLimits limits_;
  fs::path folder_;
  fs::path canonical_folder_;
  ManipulatorCollector collector_;
  std::vector<AcfObject> listed_;
  std::set<fs::path> read_;  // canonical paths
  // One budget for the .acf and all objects together, not one for each file.
  std::size_t bytes_ = 0;
  bool out_of_bytes_ = false;
  std::size_t objects_ = 0;
  std::size_t long_lines_ = 0;
  // Skipped, by why: how many, and the first one's name.
  struct Skipped {
    std::size_t count = 0;
    std::string first;
    void add(std::string name) {
      if (count++ == 0) first = std::move(name);
    }
  };
  Skipped missing_, outside_, not_file_, not_obj8_, unreadable_;
  bool too_many_entries_ = false;
  std::vector<std::string> lines_;
};

std::string shown_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < 120; ++i)
    out += (text[i] >= 0x20 && text[i] < 0x7f) ? text[i] : '?';
  out += text.size() > 120 ? "...\"" : "\"";
  return out;
}

std::string Reading::shown(const fs::path& path) const {
  const fs::path relative = path.lexically_relative(folder_);
  return shown_text(utf8_of(relative.empty() ? path : relative));
}

// Whether `path` (canonical) is `folder` (canonical) or inside it.
bool inside(const fs::path& path, const fs::path& folder) {
  // Compares whole path parts, not characters, so "/x/Acme2" is not inside "/x/Acme". Both paths
  // must be canonical, since ".." and links are not resolved here.
  auto p = path.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

void Reading::take_line(std::string_view line, Kind kind, HeaderCheck& header, bool& obj8,
                        bool& done) {
  if (kind == Kind::kAcf) {
    if (auto object = acf_object_of_line(line)) listed_.push_back(std::move(*object));
    return;
  }
  if (!obj8) {
    switch (header.line(line)) {
      case HeaderCheck::Verdict::kMore: return;
      // The "OBJ" line itself is used up by the check; the collector gets the lines after it.
      case HeaderCheck::Verdict::kObj8: obj8 = true; return;
      case HeaderCheck::Verdict::kNot: done = true; return;
    }
  }
  collector_.line(line);
}

bool Reading::read_file(const fs::path& path, Kind kind) {
  CockpitFile in(path);
  if (!in.open()) {
    unreadable_.add(shown(path));
    return false;
  }
  static constexpr std::size_t CHUNK = 64 << 10;
  std::vector<char> chunk(CHUNK);
  std::string pending;  // a line begun in an earlier chunk
  bool too_long = false;
  bool after_cr = false;
  bool obj8 = false;
  bool done = false;
  HeaderCheck header;
  // Ends one line, whose last part is `piece`. A line that lies within one chunk is passed on
  // without copying, one begun earlier is joined in pending first, and one over the bound is
  // dropped.
  const auto end_line = [&](std::string_view piece) {
    if (too_long) {
      too_long = false;
    } else if (pending.empty()) {
      take_line(piece, kind, header, obj8, done);
    } else {
      pending.append(piece);
      take_line(pending, kind, header, obj8, done);
    }
    pending.clear();
  };
  while (!done && !stopped()) {
    if (bytes_ >= limits_.bytes) {
      out_of_bytes_ = true;
      return obj8;
    }
    // Never asks for more than the budget has left, so bytes_ cannot pass the limit and the
    // subtraction cannot wrap.
    const std::size_t got =
        in.read(chunk.data(), std::min(CHUNK, limits_.bytes - bytes_));
    if (got == 0) break;
    bytes_ += got;
    std::string_view data(chunk.data(), got);
    std::size_t at = 0;
    // The CR already ended the line; without this its LF would end a second, empty one, which
    // would fail the header check if it fell among the first three lines.
    if (after_cr && data[0] == '\n') at = 1;  // CR LF across two chunks
    after_cr = false;
    while (!done && at < data.size()) {
      std::size_t end = at;
      while (end < data.size() && data[end] != '\n' && data[end] != '\r') ++end;
      if (end == data.size()) {
        // The line goes on in the next chunk; a line over the bound is
        // dropped here and skipped to its end.
        if (!too_long && pending.size() + (end - at) > limits_.line_bytes) {
          too_long = true;
          ++long_lines_;
          pending.clear();
          pending.shrink_to_fit();
        }
        if (!too_long) pending.append(data.substr(at));
        break;
      }
      // The same bound for a line that ends in this chunk, so whether a line is kept does not
      // depend on where the chunks fall.
      if (!too_long && pending.size() + (end - at) > limits_.line_bytes) {
        too_long = true;
        ++long_lines_;
        pending.clear();
      }
      end_line(data.substr(at, end - at));
      // CR, LF and CR LF each end one line. When the CR is the chunk's last byte, the next chunk
      // decides.
      if (data[end] == '\r') {
        if (end + 1 == data.size())
          after_cr = true;
        else if (data[end + 1] == '\n')
          ++end;
      }
      at = end + 1;
    }
  }
  // The last line may lack its line end. The empty piece makes end_line() pass on what is pending.
  if (!done && !stopped() && (!pending.empty() || too_long)) end_line({});
  if (in.failed()) unreadable_.add(shown(path));
  return kind == Kind::kAcf || obj8;
}

void Reading::read_object(const fs::path& path) {
  std::error_code ec;
  // Links are resolved first, so that the check below judges where the file really is and not how
  // its path is written.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) {  // a loop of links, a link to nothing
    missing_.add(shown(path));
    return;
  }
  if (!inside(canonical, canonical_folder_)) {
    outside_.add(shown(path));
    return;
  }
  // Never opened unless a regular file: a FIFO would block the open.
  if (!fs::is_regular_file(fs::status(canonical, ec))) {
    not_file_.add(shown(path));
    return;
  }
  // An object is often both listed in the .acf and named like a cockpit object, or listed several
  // times; the canonical path makes them one.
  if (!read_.insert(canonical).second) return;
  // Comes after the checks above, so missing and outside objects are still counted for the log
  // when the budget is used up.
  if (out_of_bytes_) return;
  collector_.next_object();
  if (read_file(canonical, Kind::kObject))
    ++objects_;
  else if (!stopped() && !out_of_bytes_)
    not_obj8_.add(shown(path));
}

void Reading::every_object_of_folder() {
  std::error_code ec;
  std::vector<fs::path> found;
  std::size_t entries = 0;
  // By default the iterator does not enter linked directories, so a link back to a parent cannot
  // make the walk endless.
  fs::recursive_directory_iterator it(folder_,
                                      fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end && !stopped();
       it.increment(ec)) {
    if (++entries > limits_.folder_entries) {
      too_many_entries_ = true;
      break;
    }
    const fs::path name = it->path().filename();
    // Only a "liveries" folder directly in the aircraft's folder is left out; one deeper down is
    // walked.
    if (it.depth() == 0 && equal_ignoring_case(utf8_of(name), "liveries")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string lower = lower_ascii(utf8_of(name));
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".obj") == 0)
      found.push_back(it->path());
  }
  // Directory order is not defined. Sorting makes the same folder give the same list, also when a
  // limit cuts it short.
  std::sort(found.begin(), found.end());
  for (const auto& path : found) {
    if (stopped()) return;
    read_object(path);
  }
}

// Reads the .acf first, then the objects it lists, then the cockpit objects beside it, and walks
// the whole folder only when the list was empty. The log lines are composed after that, from the
// counts the steps left behind.
CockpitRead Reading::run() {
  CockpitRead out;
  std::error_code ec;
  folder_ = acf_.parent_path();
  canonical_folder_ = fs::canonical(folder_, ec);
  // Each way out goes through here, so the line given as `why` is always the last in the log. The
  // explicit move is needed because `out` is captured, not a local of the lambda.
  const auto finish = [&](std::string why) {
    out.stopped = stopped();
    out.log_lines = std::move(lines_);
    out.log_lines.push_back(std::move(why));
    return std::move(out);
  };
  if (ec)
    return finish("cockpit: not read: the aircraft's folder " +
                  shown_text(utf8_of(folder_)) + " cannot be read (" + ec.message() +
                  ")");

  // The .acf's list, in the order of its numbers.
  const fs::path canonical_acf = fs::canonical(acf_, ec);
  if (!ec && inside(canonical_acf, canonical_folder_) &&
      fs::is_regular_file(fs::status(canonical_acf, ec))) {
    read_file(canonical_acf, Kind::kAcf);
  } else {
    unreadable_.add(shown(acf_));
  }
  // By number, then in the file's order (a sort of indices: no temporary
  // buffer of a stable sort).
  std::vector<std::size_t> order(listed_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    // The index breaks ties, which keeps equal numbers in the file's order: numbers 2, 0, 2 give
    // the order 1, 0, 2.
    return std::pair(listed_[a].number, a) < std::pair(listed_[b].number, b);
  });
  for (const std::size_t at : order) {
    const AcfObject& object = listed_[at];
    if (stopped()) break;
    const ObjectPath where = resolve_object_path(folder_, object.path);
    if (where.found == ObjectPath::Found::kOutside)
      outside_.add(shown_text(object.path));
    else if (where.found == ObjectPath::Found::kMissing)
      missing_.add(shown_text("objects/" + object.path));
    else
      read_object(where.path);
  }
  // <acf>_cockpit*.obj beside the .acf, whether listed or not.
  const std::string prefix = lower_ascii(utf8_of(acf_.stem())) + "_cockpit";
  std::vector<fs::path> beside;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end && !stopped();
       it.increment(ec)) {
    const std::string name = lower_ascii(utf8_of(it->path().filename()));
    // The length check keeps prefix and ending from overlapping. For Acme.acf both
    // "Acme_cockpit.obj" and "acme_cockpit_inn.obj" match.
    if (name.size() >= prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".obj") == 0)
      beside.push_back(it->path());
  }
  std::sort(beside.begin(), beside.end());
  for (const auto& path : beside) {
    if (stopped()) break;
    read_object(path);
  }
  // Depends on the list alone, not on what was read: an .acf whose listed objects are all missing
  // does not start the walk. Objects already read from beside the .acf are passed over by read_.
  if (listed_.empty() && !stopped()) every_object_of_folder();

  // Two missing objects, for example, give: cockpit: 2 objects are missing, not read (the first:
  // "objects/a.obj").
  const auto skipped = [&](const Skipped& s, std::string_view what) {
    if (s.count == 0) return;
    lines_.push_back("cockpit: " + with_thousands(s.count) + " " + std::string(what) +
                     ", not read (" + (s.count > 1 ? "the first: " : "") + s.first + ")");
  };
  skipped(missing_, missing_.count == 1 ? "object is missing" : "objects are missing");
  skipped(outside_, outside_.count == 1
                        ? "object path leads outside the aircraft's folder"
                        : "object paths lead outside the aircraft's folder");
  skipped(not_file_, not_file_.count == 1 ? "entry named .obj is no file"
                                          : "entries named .obj are no files");
  skipped(not_obj8_,
          not_obj8_.count == 1 ? "file is no OBJ8 object" : "files are no OBJ8 objects");
  skipped(unreadable_,
          unreadable_.count == 1 ? "file cannot be read" : "files cannot be read");
  if (too_many_entries_)
    lines_.push_back("cockpit: the aircraft's folder holds more than " +
                     with_thousands(limits_.folder_entries) +
                     " entries: the rest not looked at");
  if (long_lines_ > 0)
    lines_.push_back("cockpit: " + with_thousands(long_lines_) + " lines over " +
                     with_thousands(limits_.line_bytes >> 10) + " KiB skipped");
  if (out_of_bytes_)
    lines_.push_back("cockpit: " + with_thousands(limits_.bytes >> 20) +
                     " MiB read: the rest of the aircraft's objects not read");
  if (collector_.full())
    lines_.push_back("cockpit: more than " + with_thousands(limits_.manipulators) +
                     " switches: the rest left out");
  if (collector_.unknown_keywords() > 0)
    lines_.push_back("cockpit: " + with_thousands(collector_.unknown_keywords()) +
                     " manipulator lines of a kind not known, skipped");
  if (collector_.bad_names() > 0)
    lines_.push_back("cockpit: " + with_thousands(collector_.bad_names()) +
                     " names that are not X-Plane names left out (the first: " +
                     shown_text(collector_.first_bad_name()) + ")");

  out.manipulators = collector_.take();
  out.objects = objects_;
  if (objects_ == 0)
    return finish("cockpit: no cockpit objects read in " + shown_text(utf8_of(folder_)));
  // Sets, because several switches may share a name and the log counts different names. The views
  // point into out.manipulators, which must not change while they are used.
  std::set<std::string_view> commands;
  std::set<std::string_view> datarefs;
  for (const Manipulator& m : out.manipulators) {
    commands.insert(m.commands.begin(), m.commands.end());
    datarefs.insert(m.datarefs.begin(), m.datarefs.end());
  }
  return finish("cockpit: " + with_thousands(objects_) +
                (objects_ == 1 ? " object, " : " objects, ") +
                with_thousands(out.manipulators.size()) +
                (out.manipulators.size() == 1 ? " switch, " : " switches, ") +
                with_thousands(commands.size()) +
                (commands.size() == 1 ? " command, " : " commands, ") +
                with_thousands(datarefs.size()) +
                (datarefs.size() == 1 ? " dataref" : " datarefs"));
}

}  // namespace

// Runs on the caller's thread until all is read or `stop` is set. Each call has its own Reading,
// so nothing carries over from one aircraft to the next.
CockpitRead read_cockpit(const fs::path& acf, const std::atomic<bool>& stop,
                         const CockpitLimits& limits) {
  return Reading(acf, stop, limits).run();
}

}  // namespace brenlow::xplane::cockpit
