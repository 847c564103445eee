// The two lists of names X-Plane ships in Resources/plugins: Commands.txt
// (X-Plane 11 and 12) and DataRefs.txt (what X-Plane 11 has in place of
// X-Plane 12's dataref list), read a bounded piece at a time so that no
// frame waits on the disk, and their lines read as names.
//
// Commands.txt: one command a line, its name the first word (up to the first
// space or tab), a description after it. DataRefs.txt: a header line, then
// one dataref a line, tab-separated: name, type (int, float, double, int[8],
// float[16], byte[40], byte[]), writable (y or n), unit, description.
//
// Pure functions and one small class; they throw nothing but std::bad_alloc.
// Any thread (the catalogue reads on X-Plane's main thread).

#ifndef BRENLOW_XPLANE_CORE_CATALOGUE_FILES_H_
#define BRENLOW_XPLANE_CORE_CATALOGUE_FILES_H_

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace brenlow::xplane {

/// A line longer than this is no line of either list: skipped whole, and
/// never held in memory.
inline constexpr std::size_t MAX_LIST_LINE_BYTES = 4096;
/// Of a larger file only this much is read (X-Plane's own lists are well
/// under 2 MiB).
inline constexpr std::size_t MAX_LIST_FILE_BYTES = 16 << 20;

/// Commands.txt: the command a line names, its first word when that is a
/// valid command name; nothing for an empty line or any other first word.
std::optional<std::string_view> command_of_line(std::string_view line);

/// Commands.txt: the line's text after its command's name (the command's
/// description), without the spaces around it; empty when none.
std::string_view command_words_of_line(std::string_view line);

/// `text` as a name's words: at most protocol::MAX_WORDS_BYTES, cut on a
/// character boundary, protocol::WORDS_SEPARATOR written " - ", control
/// characters as spaces (never two in a row), invalid UTF-8 bytes as '?',
/// no space first or last.
std::string clean_words(std::string_view text);

/// DataRefs.txt: one numeric dataref.
struct DatarefLine {
  std::string_view name;
  /// One of Sim::kTypeInt, kTypeFloat, kTypeDouble, kTypeIntArray,
  /// kTypeFloatArray; Sim::kTypeData for a byte dataref (not numeric).
  int types = 0;
  /// An array's size as its type says ("float[16]": 16); 0 when the type
  /// does not say ("float[]"). 0 for a scalar.
  int elements = 0;
  bool writable = false;
  /// The line's unit and description fields ("boolean", "Is the sim
  /// paused?"); empty when the line has none.
  std::string_view unit;
  std::string_view description;
};

/// A dataref's words: its description and, in brackets, its unit ("Is the
/// sim paused? (boolean)"; an unknown unit, "???", left out), as
/// clean_words makes them.
std::string dataref_words(const DatarefLine& d);

/// The dataref a DataRefs.txt line lists; nothing for the header, a name that
/// breaks the name rule, and any line not of the form.
std::optional<DatarefLine> dataref_of_line(std::string_view line);

/// A text file read a piece at a time and cut into lines (ending in LF or
/// CR LF; the last one may have no end). Lines over MAX_LIST_LINE_BYTES are
/// skipped, counted, and only ever held a piece at a time; at most
/// MAX_LIST_FILE_BYTES are read. Holds the piece read and the rest of a line
/// begun in the one before.
class LineFile {
 public:
  enum class Opened { kOk, kMissing, kUnreadable };
  /// Opens `path`; `why` gets the reason it cannot be read.
  Opened open(const std::filesystem::path& path, std::string* why);
  /// The next whole line of what was read, without its end; nothing when no
  /// whole line is left: then read() more, unless at_end(). The view is valid
  /// until the next read().
  std::optional<std::string_view> line();
  /// Reads at most `bytes` more; returns how many were read.
  std::size_t read(std::size_t bytes);
  /// Everything is read and every line given (or the file failed).
  bool at_end() const { return eof_ && pos_ >= buffer_.size(); }
  /// Lines skipped for their length.
  int long_lines() const { return long_lines_; }
  /// MAX_LIST_FILE_BYTES were read before the file's end.
  bool cut_short() const { return cut_short_; }
  /// A read failed before the end (the rest is left out).
  bool failed() const { return failed_; }

 private:
  std::ifstream in_;
  std::string buffer_;
  std::size_t pos_ = 0;  // the first byte of buffer_ not yet given
  std::size_t total_ = 0;
  bool eof_ = true;
  bool skipping_ = false;  // inside a line too long to keep
  int long_lines_ = 0;
  bool cut_short_ = false;
  bool failed_ = false;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_CATALOGUE_FILES_H_
