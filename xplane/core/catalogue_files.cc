// Reading Commands.txt and DataRefs.txt.

#include "xplane/core/catalogue_files.h"

#include <system_error>

#include "protocol/protocol.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane {
namespace {

/// "[n]" with n of 1 to 4 digits, 1 to 4096 (an array's size); 0 for "[]";
/// nothing otherwise.
std::optional<int> array_size_of(std::string_view brackets) {
  // The length is tested first because front() and back() need a view that is not empty.
  if (brackets.size() < 2 || brackets.front() != '[' || brackets.back() != ']')
    return std::nullopt;
  const std::string_view digits = brackets.substr(1, brackets.size() - 2);
  // Four digits keep n at 9999 or less, so the sum below cannot overflow.
  if (digits.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // "[0]" is refused, which leaves 0 to mean "[]" alone, the case where the caller asks X-Plane
  // for the size.
  if (!digits.empty() && (n == 0 || n > 4096)) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::string_view> command_of_line(std::string_view line) {
  // Anything after the first blank is ignored. Without a blank, find_first_of() gives npos and
  // substr() takes the whole line.
  const std::string_view word = line.substr(0, line.find_first_of(" \t"));
  if (!protocol::valid_xp_path(word)) return std::nullopt;
  return word;
}

// The name returned is a view into `line`, so it must be used or copied before the buffer behind
// that line changes.
std::optional<DatarefLine> dataref_of_line(std::string_view line) {
  std::string_view fields[3];
  for (std::string_view& field : fields) {
    const std::size_t tab = line.find('\t');
    field = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    // Only the third field may end the line. Further fields are ignored: "a/b", "int", "y" and a
    // fourth text parse like the first three alone.
    if (tab == std::string_view::npos && &field != &fields[2]) return std::nullopt;
  }
  DatarefLine d;
  d.name = fields[0];
  if (!protocol::valid_xp_path(d.name)) return std::nullopt;
  const std::string_view type = fields[1];
  if (type == "int") {
    d.types = Sim::kTypeInt;
  } else if (type == "float") {
    d.types = Sim::kTypeFloat;
  } else if (type == "double") {
    d.types = Sim::kTypeDouble;
  } else {
    const std::size_t open = type.find('[');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view base = type.substr(0, open);
    if (base == "int") {
      d.types = Sim::kTypeIntArray;
    } else if (base == "float") {
      d.types = Sim::kTypeFloatArray;
    } else if (base == "byte") {
      d.types = Sim::kTypeData;  // listed by X-Plane, not by us
    } else {
      return std::nullopt;
    }
    const auto size = array_size_of(type.substr(open));
    // Checked for byte arrays too, so a malformed size makes the line one that names no dataref.
    if (!size) return std::nullopt;
    d.elements = *size;
  }
  if (fields[2] != "y" && fields[2] != "n") return std::nullopt;
  d.writable = fields[2] == "y";
  return d;
}

LineFile::Opened LineFile::open(const std::filesystem::path& path, std::string* why) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return Opened::kMissing;
  if (!std::filesystem::is_regular_file(status)) {
    *why = "not a file";
    return Opened::kUnreadable;
  }
  // Binary mode keeps the byte counts exact and leaves any '\r' for line() to remove.
  in_.open(path, std::ios::binary);
  if (!in_) {
    *why = "cannot be opened";
    return Opened::kUnreadable;
  }
  eof_ = false;
  return Opened::kOk;
}

// The view returned points into buffer_ and lasts until the next read(), which shifts and resizes
// it.
std::optional<std::string_view> LineFile::line() {
  while (pos_ < buffer_.size()) {
    const std::size_t end = buffer_.find('\n', pos_);
    if (end == std::string::npos && !eof_) {
      // A line not ended yet: kept while it may still be one of the list's.
      if (skipping_ || buffer_.size() - pos_ > MAX_LIST_LINE_BYTES) {
        if (!skipping_) ++long_lines_;
        skipping_ = true;
        // Drops the part held so far, so an endless line cannot grow the buffer. skipping_
        // discards the rest up to its newline, and the line is counted once.
        pos_ = buffer_.size();
      }
      return std::nullopt;
    }
    // After the end of the file, a last line without a newline is still returned.
    const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
    std::string_view text(buffer_.data() + pos_, stop - pos_);
    pos_ = end == std::string::npos ? buffer_.size() : end + 1;
    if (skipping_) {
      skipping_ = false;  // the end of a long line
      continue;
    }
    // A long line that lies whole in the buffer is caught here, never having set skipping_.
    if (text.size() > MAX_LIST_LINE_BYTES) {
      ++long_lines_;
      continue;
    }
    if (text.ends_with('\r')) text.remove_suffix(1);
    return text;
  }
  return std::nullopt;
}

std::size_t LineFile::read(std::size_t bytes) {
  if (eof_) return 0;
  // Removes the lines already handed out and keeps the start of an unfinished one, which the new
  // bytes then complete.
  buffer_.erase(0, pos_);
  pos_ = 0;
  // Shortens the last read so that total_ stops exactly at the bound.
  if (total_ + bytes > MAX_LIST_FILE_BYTES) bytes = MAX_LIST_FILE_BYTES - total_;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + bytes);
  in_.read(buffer_.data() + kept, static_cast<std::streamsize>(bytes));
  const auto got = static_cast<std::size_t>(in_.gcount());
  buffer_.resize(kept + got);
  total_ += got;
  // A short read means the end of the file or an error, and bad() tells the two apart.
  if (got < bytes) {
    eof_ = true;
    failed_ = in_.bad();
    in_.close();
  } else if (total_ >= MAX_LIST_FILE_BYTES) {
    eof_ = true;
    // Whether anything is left past the bound.
    cut_short_ = in_.peek() != std::char_traits<char>::eof();
    in_.close();
  }
  return got;
}

}  // namespace brenlow::xplane
