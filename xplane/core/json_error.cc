// The mapping file's JSON errors in a pilot's words.

#include "xplane/core/json_error.h"

#include <algorithm>

namespace brenlow::xplane {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// "line L, column C" of the byte at `at` (0-based; at the end of the text:
/// just after its last character).
std::string place(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
      ++column;  // a character's first byte
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

/// Where the string literal that ends at `end` (its closing quote) starts.
std::size_t string_start(std::string_view text, std::size_t end) {
  for (std::size_t i = end; i-- > 0;) {
    if (text[i] != '"') continue;
    std::size_t backslashes = 0;
    while (backslashes < i && text[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return i;
  }
  return end;
}

/// The parser's words without its own head ("[json.exception...] parse error
/// at line 1, column 9: ").
std::string_view own_words(std::string_view what) {
  const auto colon = what.find(": ");
  if (what.starts_with("[json.exception") && colon != std::string_view::npos)
    what.remove_prefix(colon + 2);
  return what;
}

}  // namespace

std::string describe_json_error(std::string_view text, std::size_t byte,
                                std::string_view what) {
  const std::string_view words = own_words(what);
  if (words.find("unexpected end of input") != std::string_view::npos) {
    return place(text, text.size()) +
           ": the text ends before it is complete (a closing } or ] missing?)";
  }
  // The last byte read, and the start of the token it ends.
  const std::size_t last = std::min(byte == 0 ? 0 : byte - 1, text.size() - 1);
  const char c = text[last];
  if (words.find("ill-formed UTF-8") != std::string_view::npos) {
    return place(text, last) + ": a byte that is not UTF-8 text; save the file as UTF-8";
  }
  if (words.find("invalid literal") != std::string_view::npos) {
    if (c == '/' || c == '#') {
      return place(text, last) +
             ": a comment, which JSON does not have; write a note as a key starting "
             "with _ (\"_note\": \"...\")";
    }
    if (c == '\'') {
      return place(text, last) + ": single quotes; JSON's names and texts take \"";
    }
    if (words.find("parsing object key") != std::string_view::npos) {
      return place(text, last) + ": a name without its double quotes (\"name\")";
    }
  }
  if (words.find("expected end of input") != std::string_view::npos) {
    return place(text, last) + ": more after the end (a } or ] too many?)";
  }
  std::size_t start = last;
  if (words.find("unexpected string literal") != std::string_view::npos) {
    start = string_start(text, last);
  } else if (words.find("unexpected number literal") != std::string_view::npos) {
    while (start > 0 && std::string_view("0123456789+-.eE").find(text[start - 1]) !=
                            std::string_view::npos)
      --start;
  }
  std::size_t before = start;
  while (before > 0 && is_space(text[before - 1])) --before;
  const char previous = before > 0 ? text[before - 1] : '\0';
  if ((c == '}' || c == ']') && previous == ',') {
    return place(text, before - 1) +
           ": a comma after the last item; remove it (JSON allows none before } or ])";
  }
  const bool expected_end = words.find("expected '}'") != std::string_view::npos ||
                            words.find("expected ']'") != std::string_view::npos;
  if (expected_end && words.find("unexpected") != std::string_view::npos && c != ':' &&
      c != ',') {
    return place(text, start) + ": a comma missing before this item";
  }
  return place(text, last) + ": " + std::string(words);
}

}  // namespace brenlow::xplane
