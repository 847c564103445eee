// JsonScan.

#include "json_scan.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "utf8.h"

namespace brenlow {
namespace {

// Checks a JSON text in one pass without recursion and notes where each member of a top-level
// object lies, so that values are converted only on request. scan() steps through the text with
// stack_ holding the open brackets, and fills members_ with unescaped keys and slices of the
// caller's buffer. The lookups and to_json() then turn those slices into strings or trees. That
// second half tests neither bounds nor syntax, since it relies on scan() having accepted the text.
// A failed scan can leave earlier members in members_, so its result must be checked before
// anything is read.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The four hex digits at text[p]; -1 when they are not.
long read_hex4(std::string_view text, std::size_t p) {
  // Needs p <= text.size(), or the unsigned subtraction would wrap; both calls in scan_string()
  // keep to that.
  if (text.size() - p < 4) return -1;
  long value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hex_value(text[p + k]);
    if (digit < 0) return -1;
    // "00e9" runs through 0, 0, 14 to 233.
    value = value * 16 + digit;
  }
  return value;
}

// Splits the code into groups of six bits behind a length-marking lead byte: 0xE9 becomes C3 A9.
// Surrogates must not reach it; scan_string() has paired or refused them.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

/// strtod of a number's text, which is not NUL-terminated where it stands.
double to_double(std::string_view number) {
  const std::string copy(number);
  return std::strtod(copy.c_str(), nullptr);
}

/// The bytes a JSON string holds as they stand: printable ASCII but the
/// quote and the backslash.
constexpr auto PLAIN = [] {
  // Bytes left false stop the run in scan_string(), which then looks at them singly. 0x7F counts
  // as plain, as JSON bars only control characters below 0x20.
  std::array<bool, 256> plain{};
  constexpr std::size_t quote = '"', backslash = '\\';
  for (std::size_t c = 0x20; c < 0x80; ++c) plain[c] = c != quote && c != backslash;
  return plain;
}();

// Can leave p at the end of the text, so scan() tests the bound again before it reads.
void skip_space(std::string_view text, std::size_t& p) {
  while (p < text.size() &&
         (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) {
    ++p;
  }
}

/// Where the string, number or literal that starts at text[p] ends; the text
/// there is valid JSON.
std::size_t value_end(std::string_view text, std::size_t p) {
  switch (text[p]) {
    case '"':
      // No bound is tested: the closing quote is known to be there.
      for (++p; text[p] != '"'; ++p) {
        if (text[p] == '\\') ++p;  // the escaped character is not the end
      }
      return p + 1;
    case 't':
    case 'n': return p + 4;
    case 'f': return p + 5;
    default: break;
  }
  // The order of the characters need not be checked. What may follow a number in valid JSON
  // (space, comma, closing bracket or the end) is not in this set.
  while (p < text.size() && (is_digit(text[p]) || text[p] == '-' || text[p] == '+' ||
                             text[p] == '.' || text[p] == 'e' || text[p] == 'E')) {
    ++p;
  }
  return p;
}

// substr() cuts the piece short at the end of the text, so a word that does not fit compares
// unequal. A p beyond the end would throw.
bool matches(std::string_view text, std::size_t p, std::string_view word) {
  return text.substr(p, word.size()) == word;
}

}  // namespace

// Each turn handles what `expect` names: a value, a key with its colon, or what follows a value.
// In {"a":[1]} the key sets member_pending, the value starts at 5, and once the inner bracket is
// popped the slice "[1]" is stored.
JsonScan::Kind JsonScan::scan(std::string_view text) {
  text_ = text;
  members_.clear();
  stack_.clear();
  const std::size_t n = text.size();
  std::size_t p = 0;
  if (matches(text, 0, "\xEF\xBB\xBF")) p = 3;  // a byte order mark

  Kind top = Kind::kInvalid;
  std::string key;
  bool member_pending = false;  // a member of the top-level object is being read
  std::size_t value_start = 0;
  enum class Expect { kValue, kKey, kAfterValue } expect = Expect::kValue;
  for (;;) {
    switch (expect) {
      case Expect::kValue: {
        skip_space(text, p);
        if (p >= n) return Kind::kInvalid;
        // Only the member's own value starts at depth 1; values nested in it find a deeper stack
        // and leave the start alone.
        if (member_pending && stack_.size() == 1) value_start = p;
        Kind kind;
        const char c = text[p];
        if (c == '{' || c == '[') {
          kind = c == '{' ? Kind::kObject : Kind::kArray;
          const char close = c == '{' ? '}' : ']';
          // Tested before the bracket is pushed, so 64 open levels pass and a 65th is refused,
          // even an empty one.
          if (stack_.size() >= MAX_DEPTH) {
            return Kind::kInvalid;
          }
          ++p;
          skip_space(text, p);
          // An empty container is finished here and never pushed. A closing bracket is thus not
          // accepted where a value or key is due, which is what refuses [1,] and {"a":1,}.
          if (p < n && text[p] == close) {
            ++p;
            expect = Expect::kAfterValue;
          } else {
            stack_.push_back(c);
            expect = c == '{' ? Expect::kKey : Expect::kValue;
          }
        } else if (c == '"') {
          kind = Kind::kString;
          if (!scan_string(p, nullptr)) return Kind::kInvalid;
          expect = Expect::kAfterValue;
        } else if (c == '-' || is_digit(c)) {
          kind = Kind::kNumber;
          if (!scan_number(p)) return Kind::kInvalid;
          expect = Expect::kAfterValue;
        } else if (matches(text, p, "true") || matches(text, p, "null")) {
          kind = c == 't' ? Kind::kBoolean : Kind::kNull;
          p += 4;
          expect = Expect::kAfterValue;
        } else if (matches(text, p, "false")) {
          kind = Kind::kBoolean;
          p += 5;
          expect = Expect::kAfterValue;
        } else {
          return Kind::kInvalid;
        }
        // Only the first value sets this, since no accepted value has the kind kInvalid.
        if (top == Kind::kInvalid) top = kind;
        break;
      }
      case Expect::kKey: {
        skip_space(text, p);
        if (p >= n || text[p] != '"') return Kind::kInvalid;
        const bool top_member = stack_.size() == 1 && top == Kind::kObject;
        // Deeper keys are checked but not stored; build() unescapes them if a tree is wanted.
        if (!scan_string(p, top_member ? &key : nullptr)) return Kind::kInvalid;
        skip_space(text, p);
        if (p >= n || text[p] != ':') return Kind::kInvalid;
        ++p;
        if (top_member) member_pending = true;
        expect = Expect::kValue;
        break;
      }
      case Expect::kAfterValue: {
        // True once a scalar member has been read or its container popped. This comes before the
        // spaces are skipped, so that the slice ends with the value.
        if (member_pending && stack_.size() == 1) {
          members_.push_back({std::move(key), text.substr(value_start, p - value_start)});
          // A moved-from string has unspecified contents, and scan_string() appends to what it is
          // given.
          key.clear();
          member_pending = false;
        }
        skip_space(text, p);
        // With no bracket open the top-level value is complete, and only white space may follow
        // it.
        if (stack_.empty()) return p == n ? top : Kind::kInvalid;
        if (p >= n) return Kind::kInvalid;
        const char c = text[p++];
        if (c == ',') {
          expect = stack_.back() == '{' ? Expect::kKey : Expect::kValue;
        } else if ((c == '}' && stack_.back() == '{') ||
                   (c == ']' && stack_.back() == '[')) {
          // `expect` stays at kAfterValue, because the closed container is itself a finished value
          // of the level above.
          stack_.pop_back();
        } else {
          return Kind::kInvalid;
        }
        break;
      }
    }
  }
}

// Takes p at the opening quote and, on success, leaves it just past the closing one. With a null
// `unescaped` it only checks; otherwise it appends, and a failure can leave part of the string
// there.
bool JsonScan::scan_string(std::size_t& p, std::string* unescaped) const {
  const std::string_view text = text_;
  const std::size_t n = text.size();
  ++p;  // the opening quote
  for (;;) {
    // Runs of plain printable ASCII, the common case, are taken whole.
    const std::size_t run = p;
    std::size_t q = p;  // a local, which the loop can keep in a register
    while (q < n && PLAIN[static_cast<unsigned char>(text[q])]) ++q;
    p = q;
    if (unescaped) unescaped->append(text.data() + run, p - run);
    if (p >= n) return false;
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == '"') {
      ++p;
      return true;
    }
    if (c < 0x20) return false;  // control characters must be escaped
    if (c >= 0x80) {
      std::uint32_t code;
      // A length of 0 refuses the string; otherwise the bytes are copied as they stand.
      const std::size_t length = decode_utf8(text, p, &code);
      if (length == 0) return false;
      if (unescaped) unescaped->append(text.data() + p, length);
      p += length;
      continue;
    }
    // A backslash.
    if (++p >= n) return false;
    const char e = text[p++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        long code = read_hex4(text, p);
        if (code < 0) return false;
        p += 4;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate first
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (!matches(text, p, "\\u")) return false;
          const long low = read_hex4(text, p + 2);
          // Also catches the -1 of unreadable digits.
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (unescaped) append_utf8(*unescaped, static_cast<std::uint32_t>(code));
        continue;
      }
      default: return false;
    }
    if (unescaped) *unescaped += plain;
  }
}

bool JsonScan::scan_number(std::size_t& p) const {
  const std::string_view text = text_;
  const std::size_t n = text.size();
  const std::size_t start = p;
  if (text[p] == '-') ++p;
  if (p >= n) return false;
  // A leading zero stands alone: in 01 the scan stops after the 0, and scan() then refuses the 1
  // as neither comma nor bracket.
  if (text[p] == '0') {
    ++p;
  } else if (text[p] >= '1' && text[p] <= '9') {
    while (p < n && is_digit(text[p])) ++p;
  } else {
    return false;
  }
  // A minus sign is counted too, so -9223372036854775808 has 20 and takes the finite check below,
  // which it passes.
  const std::size_t integer_digits = p - start;
  bool is_float = false;
  if (p < n && text[p] == '.') {
    ++p;
    if (p >= n || !is_digit(text[p])) return false;
    while (p < n && is_digit(text[p])) ++p;
    is_float = true;
  }
  if (p < n && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < n && (text[p] == '+' || text[p] == '-')) ++p;
    if (p >= n || !is_digit(text[p])) return false;
    while (p < n && is_digit(text[p])) ++p;
    is_float = true;
  }
  // A number read as a double must be finite: 1e400 is not a number here.
  // Integers of up to 19 digits fit 64 bits; longer ones become doubles.
  if (is_float || integer_digits > 19) {
    // Overflow makes strtod return infinity, which is refused; an underflow such as 1e-400 stays
    // finite and passes.
    return std::isfinite(to_double(text.substr(start, p - start)));
  }
  return true;
}

// Searches from the back so that the last of repeated keys wins. The pointer holds until the next
// scan() clears members_.
const JsonScan::Member* JsonScan::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

std::optional<std::string> JsonScan::string_member(std::string_view key) const {
  const Member* m = find(key);
  // The first byte settles the type, as the slice starts at the value and has been checked.
  if (m == nullptr || m->raw.empty() || m->raw.front() != '"') return std::nullopt;
  return unescape(m->raw);
}

// An absent member and one that is literally null give the same result.
nlohmann::json JsonScan::json_member(std::string_view key) const {
  const Member* m = find(key);
  return m == nullptr ? nlohmann::json() : value_to_json(m->raw);
}

nlohmann::json JsonScan::to_json() const {
  nlohmann::json object = nlohmann::json::object();
  // In text order, so that a repeated key keeps its last value.
  for (const Member& m : members_) object[m.key] = value_to_json(m.raw);
  return object;
}

nlohmann::json JsonScan::value_to_json(std::string_view raw) {
  if (raw.front() != '{' && raw.front() != '[') return leaf_to_json(raw);
  std::size_t p = 0;
  return build(raw, p);
}

// p is one cursor shared by all levels: each call starts at a value's first byte and returns just
// behind it, so the caller goes on from there.
nlohmann::json JsonScan::build(std::string_view text, std::size_t& p) {
  const char c = text[p];
  if (c != '{' && c != '[') {
    const std::size_t start = p;
    p = value_end(text, p);
    return leaf_to_json(text.substr(start, p - start));
  }
  const bool is_object = c == '{';
  const char close = is_object ? '}' : ']';
  nlohmann::json tree = is_object ? nlohmann::json::object() : nlohmann::json::array();
  ++p;
  skip_space(text, p);
  if (text[p] == close) {
    ++p;
    return tree;
  }
  for (;;) {
    if (is_object) {
      const std::size_t key_start = p;
      p = value_end(text, p);
      std::string key = unescape(text.substr(key_start, p - key_start));
      skip_space(text, p);
      ++p;  // the colon
      skip_space(text, p);
      // As the library does: a repeated key keeps its last value.
      tree[std::move(key)] = build(text, p);
    } else {
      tree.push_back(build(text, p));
    }
    skip_space(text, p);
    // In checked text this byte is either the closing bracket or a comma.
    if (text[p++] == close) return tree;
    skip_space(text, p);  // after the comma
  }
}

nlohmann::json JsonScan::leaf_to_json(std::string_view raw) {
  switch (raw.front()) {
    case '"': return unescape(raw);
    case 't': return true;
    case 'f': return false;
    case 'n': return nullptr;
    default: break;
  }
  // A number, typed as the JSON library types it: an integer when it has
  // neither fraction nor exponent and fits 64 bits, a double otherwise.
  if (raw.find_first_of(".eE") == std::string_view::npos) {
    const std::string copy(raw);
    // strtoll and strtoull set errno on overflow but do not clear it on success, so an old error
    // would pass for one.
    errno = 0;
    if (raw.front() == '-') {
      const long long value = std::strtoll(copy.c_str(), nullptr, 10);
      if (errno == 0) return static_cast<std::int64_t>(value);
    } else {
      // 18446744073709551615 still fits here; one more sets errno and falls through to the double.
      const unsigned long long value = std::strtoull(copy.c_str(), nullptr, 10);
      if (errno == 0) return static_cast<std::uint64_t>(value);
    }
  }
  return to_double(raw);
}

std::string JsonScan::unescape(std::string_view raw) {
  // Without a backslash, the text between the quotes is the string: the scan
  // has checked its bytes.
  if (raw.find('\\') == std::string_view::npos) {
    return std::string(raw.substr(1, raw.size() - 2));
  }
  // This scanner only lends its text_ to scan_string(). The result is ignored, since the string
  // has passed the same check before.
  JsonScan value;
  value.text_ = raw;
  std::string out;
  std::size_t p = 0;
  value.scan_string(p, &out);
  return out;
}

const char* JsonScan::kind_name(Kind kind) {
  switch (kind) {
    case Kind::kObject: return "object";
    case Kind::kArray: return "array";
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kBoolean: return "boolean";
    case Kind::kNull: return "null";
    case Kind::kInvalid: break;
  }
  return "discarded";
}

}  // namespace brenlow
