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
  // The size test comes first because front() and back() need at least one character.
  if (brackets.size() < 2 || brackets.front() != '[' || brackets.back() != ']')
    return std::nullopt;
  const std::string_view digits = brackets.substr(1, brackets.size() - 2);
  // At most 9999 from here on, so n cannot overflow before the range test below.
  if (digits.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // "[0]" and "[0000]" are refused, while "[]" skips this test and returns the 0 that n began
  // with.
  if (!digits.empty() && (n == 0 || n > 4096)) return std::nullopt;
  return n;
}

/// The length of the UTF-8 character `text` begins with, 0 when it begins
/// with no valid one.
std::size_t utf8_char(std::string_view text) {
  // char may be signed; without the cast, bytes from 0x80 up could compare as negative numbers.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // `text` must not be empty; clean_words only asks while i is inside its text.
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned min = 0;
  unsigned value = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values past 0x10FFFF,
  // so neither is a first byte. `min` is the smallest value that needs n bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, value = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, value = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, value = c & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (b(i) & 0x3Fu);
  }
  // Well-formed bytes can still spell no character: E0 80 80 gives 0, below 0x800, and ED A0 80
  // gives 0xD800, a surrogate.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string clean_words(std::string_view text) {
  std::string out;
  const std::string_view separator = protocol::WORDS_SEPARATOR;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view piece;
    std::size_t taken = 0;
    if (text.substr(i).starts_with(separator)) {
      piece = " - ";
      taken = separator.size();
    } else if (const std::size_t n = utf8_char(text.substr(i)); n == 0) {
      piece = "?";
      taken = 1;
    } else {
      const auto c = static_cast<unsigned char>(text[i]);
      piece = c < 0x20 || c == 0x7F ? std::string_view(" ") : text.substr(i, n);
      taken = n;
    }
    if (piece == " " && (out.empty() || out.back() == ' ')) {
      i += taken;  // no space first, none twice
      continue;
    }
    // A piece goes in whole or not at all. Stopping, rather than trying the next piece, keeps the
    // result a prefix: with a bound of 120, 119 letters and a two-byte character leave the 119
    // letters.
    if (out.size() + piece.size() > protocol::MAX_WORDS_BYTES) break;
    out += piece;
    i += taken;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::string_view> command_of_line(std::string_view line) {
  // With no space or tab the end is npos and the whole line is the word; a line that starts with a
  // space has an empty first word.
  const std::string_view word = line.substr(0, line.find_first_of(" \t"));
  if (!protocol::valid_xp_path(word)) return std::nullopt;
  return word;
}

std::string_view command_words_of_line(std::string_view line) {
  const std::size_t end = line.find_first_of(" \t");
  if (end == std::string_view::npos) return {};
  line.remove_prefix(end);
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first);
  // A character that is neither space nor tab is known to exist here, so the search for the last
  // one cannot fail.
  return line.substr(0, line.find_last_not_of(" \t") + 1);
}

std::string dataref_words(const DatarefLine& d) {
  const auto trimmed = [](std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view();
    text.remove_prefix(first);
    return text.substr(0, text.find_last_not_of(" \t") + 1);
  };
  const std::string_view unit = trimmed(d.unit);
  std::string text(trimmed(d.description));
  // The brackets are only for a unit that follows a description; a unit alone stands bare, as
  // "rpm".
  if (!unit.empty() && unit != "???" && unit != "-")
    text += text.empty() ? std::string(unit) : " (" + std::string(unit) + ")";
  // Cleaning comes after the unit is added, so the length bound covers both and a long description
  // can push the unit out.
  return clean_words(text);
}

std::optional<DatarefLine> dataref_of_line(std::string_view line) {
  std::string_view fields[3];
  for (std::string_view& field : fields) {
    const std::size_t tab = line.find('\t');
    field = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    // Name and type must each be followed by a tab; the third field may end the line. So
    // "sim/a/d\tdouble\ty" passes and "sim/a/x\tint" does not.
    if (tab == std::string_view::npos && &field != &fields[2]) return std::nullopt;
  }
  // The unit, then the description (the rest of the line).
  const std::size_t tab = line.find('\t');
  const std::string_view unit = line.substr(0, tab);
  const std::string_view description =
      tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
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
    // The brackets run to the end of the type, so anything after the ']' makes the size invalid.
    const auto size = array_size_of(type.substr(open));
    if (!size) return std::nullopt;
    d.elements = *size;
  }
  if (fields[2] != "y" && fields[2] != "n") return std::nullopt;
  d.writable = fields[2] == "y";
  d.unit = unit;
  d.description = description;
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
  in_.open(path, std::ios::binary);
  if (!in_) {
    *why = "cannot be opened";
    return Opened::kUnreadable;
  }
  // eof_ starts out true, so read() does nothing and at_end() holds until a file has been opened.
  eof_ = false;
  return Opened::kOk;
}

std::optional<std::string_view> LineFile::line() {
  while (pos_ < buffer_.size()) {
    const std::size_t end = buffer_.find('\n', pos_);
    // Once eof_ is set, a last line without LF is given like any other.
    if (end == std::string::npos && !eof_) {
      // A line not ended yet: kept while it may still be one of the list's.
      if (skipping_ || buffer_.size() - pos_ > MAX_LIST_LINE_BYTES) {
        // Counted on the first piece that shows it too long; skipping_ keeps later pieces of the
        // same line from counting again.
        if (!skipping_) ++long_lines_;
        skipping_ = true;
        // Marks the bytes as used, so the next read() erases them instead of letting the line pile
        // up.
        pos_ = buffer_.size();
      }
      return std::nullopt;
    }
    const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
    std::string_view text(buffer_.data() + pos_, stop - pos_);
    pos_ = end == std::string::npos ? buffer_.size() : end + 1;
    if (skipping_) {
      skipping_ = false;  // the end of a long line
      continue;
    }
    // A line that came in whole with its LF gets here without passing the test above. A CR still
    // counts towards the length.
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
  // Moves an unfinished line to the front for the new bytes to join; this is what ends the views
  // line() gave.
  buffer_.erase(0, pos_);
  pos_ = 0;
  if (total_ + bytes > MAX_LIST_FILE_BYTES) bytes = MAX_LIST_FILE_BYTES - total_;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + bytes);
  in_.read(buffer_.data() + kept, static_cast<std::streamsize>(bytes));
  const auto got = static_cast<std::size_t>(in_.gcount());
  // Drops the filler bytes resize() added beyond what was read, which line() would otherwise take
  // for text.
  buffer_.resize(kept + got);
  total_ += got;
  // A file whose end falls exactly on a piece's end is not noticed here; the next call reads 0
  // bytes and sets eof_.
  if (got < bytes) {
    eof_ = true;
    // Reaching the end sets eofbit and failbit too, so only badbit tells a real read error.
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
