// The outgoing datagrams, written into the writer's buffer with memcpy and
// std::to_chars: no allocation per report.

#include "xplane/core/datagram_writer.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "protocol/protocol.h"
#include "xplane/core/status.h"

namespace brenlow::xplane::detail {
namespace {

/// Writes `value` at `p` as a dataref's value is written (whole numbers
/// without a decimal point, a float's value in the float's shortest form,
/// any other in the double's); nullptr when it does not fit before `end`.
char* put_dataref_value(char* p, char* end, double value) {
  std::to_chars_result result;
  // The bound keeps the cast within long long's range and keeps an infinity, which equals its own
  // trunc, out of this branch. 5.0 becomes "5" and -0.0 becomes "0".
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    result = std::to_chars(p, end, static_cast<long long>(value));
  } else if (std::fabs(value) <= std::numeric_limits<float>::max() &&
             static_cast<double>(static_cast<float>(value)) == value) {
    // A double that a float holds exactly takes the float overload: 0.1f widened to
    // 0.10000000149011612 comes out as "0.1". The magnitude is tested first because converting a
    // double beyond float's range is undefined.
    result = std::to_chars(p, end, static_cast<float>(value));
  } else {
    result = std::to_chars(p, end, value);
  }
  // When the room runs out, to_chars sets ec and leaves ptr at the end of the range, which is no
  // position to go on writing from; hence nullptr.
  return result.ec == std::errc() ? result.ptr : nullptr;
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte from 0x80 up is negative and would pass for a control
    // character in the test against 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += HEX[u >> 4];
      out += HEX[u & 15];
    } else {
      out += c;
    }
  }
}

DatagramWriter::DatagramWriter(std::function<void(std::string_view datagram)> send)
    : send_(std::move(send)) {}

void DatagramWriter::state_update(std::string_view component, double value) {
  char* p = out_.data();
  char* const end = out_.data() + out_.size();
  // Copies without looking at the buffer's end, so the caller has to keep `component` short enough
  // to leave room for the fixed text and the number.
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  put(R"({"type": "state_update", "component": ")");
  put(component);
  put(R"(", "state": )");
  // Whole numbers without a decimal point, others in their shortest form
  // (a flap of 0.33 is "0.33").
  std::to_chars_result result;
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    // The last byte is held back for the closing brace, which is written without a check of its
    // own.
    result = std::to_chars(p, end - 1, static_cast<long long>(value));
  } else {
    // There is no float branch here, unlike xp_dataref: a float widened to double by the caller is
    // written with all the digits the double needs.
    result = std::to_chars(p, end - 1, value);
  }
  // A number that does not fit drops the whole report; a half-written datagram is never handed on.
  if (result.ec != std::errc()) return;
  p = result.ptr;
  *p++ = '}';
  // Calling an empty std::function throws, hence the test. The view points into out_, which the
  // next report overwrites, so the receiver must use or copy it before returning.
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

void DatagramWriter::xp_value(std::string_view name, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  char* p = out_.data();
  // Nothing here checks the end of the buffer; the limit on `text` does that work. 128 bytes
  // escaped to 6 each make 768, the fixed text adds 45, and 211 of the 1024 bytes remain for the
  // name.
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  put(R"({"type": "xp_value", "name": ")");
  put(name);  // a-z 0-9 _ only
  put(R"(", "value": ")");
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = c;
    } else if (u < 0x20) {
      put("\\u00");
      *p++ = HEX[u >> 4];
      *p++ = HEX[u & 15];
    } else {
      *p++ = c;
    }
  }
  put("\"}");
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

void DatagramWriter::xp_dataref(std::string_view name, double value) {
  char* p = out_.data();
  char* const end = out_.data() + out_.size();
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  put(R"({"type": "xp_dataref", "name": ")");
  put(name);  // a valid name: nothing to escape, at most 206 bytes
  put(R"(", "value": )");
  // Whole numbers without a decimal point; a float dataref's value in the
  // float's shortest form (0.3, not 0.30000001192092896).
  std::to_chars_result result;
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    // The same three cases as put_dataref_value, with one byte kept for the closing brace. A
    // change to the number format has to be made in both, or learned and watched values would be
    // written differently.
    result = std::to_chars(p, end - 1, static_cast<long long>(value));
  } else if (std::fabs(value) <= std::numeric_limits<float>::max() &&
             static_cast<double>(static_cast<float>(value)) == value) {
    result = std::to_chars(p, end - 1, static_cast<float>(value));
  } else {
    result = std::to_chars(p, end - 1, value);
  }
  if (result.ec != std::errc()) return;
  p = result.ptr;
  *p++ = '}';
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

void DatagramWriter::xp_status(std::string_view aircraft, std::string_view icao,
                               std::string_view profile, int problems, bool learning) {
  char* p = out_.data();
  char* const end = out_.data() + out_.size();
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  // Control characters never reach here (status_field): only '"' and '\\'
  // are escaped.
  auto put_text = [&p, end](std::string_view text) {
    for (const char c : text) {
      // Tested before each character, because an escaped one takes two bytes and put, which writes
      // what follows, checks nothing. After the last text that is at most 46 bytes: 15 for the
      // problems member, 11 for a 32-bit int and 20 for the learning member.
      if (end - p < 64) return;  // cannot happen for status fields
      if (c == '"' || c == '\\') *p++ = '\\';
      *p++ = c;
    }
  };
  put(R"({"type": "xp_status", "aircraft": ")");
  put_text(aircraft);
  put(R"(", "icao": ")");
  put_text(icao);
  put(R"(", "profile": ")");
  put_text(profile);
  put(R"(", "problems": )");
  const auto result = std::to_chars(p, end - 1, problems);
  if (result.ec != std::errc()) return;
  p = result.ptr;
  put(learning ? R"(, "learning": true})" : R"(, "learning": false})");
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

void DatagramWriter::xp_hello(std::string_view version) {
  // Built in a string of its own rather than in out_, since the version has no length limit that
  // would make it fit there.
  std::string d = R"({"type": "xp_hello", "version": ")";
  append_json_text(d, version);
  d += "\"}";
  if (send_) send_(d);
}

// Neither escapes nor measures: the caller answers for the JSON and its length.
void DatagramWriter::send(std::string_view datagram) {
  if (send_) send_(datagram);
}

void DatagramWriter::xp_learning(bool on, bool ready) {
  if (!send_) return;
  if (on) {
    // Each of the four combinations is a complete literal, so nothing is formatted and out_ is
    // left alone.
    send_(
        ready
            ? std::string_view(R"({"type": "xp_learning", "on": true, "ready": true})")
            : std::string_view(R"({"type": "xp_learning", "on": true, "ready": false})"));
  } else {
    send_(ready
              ? std::string_view(R"({"type": "xp_learning", "on": false, "ready": true})")
              : std::string_view(
                    R"({"type": "xp_learning", "on": false, "ready": false})"));
  }
}

void DatagramWriter::xp_watching(std::uint64_t list, std::size_t names) {
  char* p = out_.data();
  char* const end = out_.data() + out_.size();
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  put(R"({"type": "xp_watching", "list": )");
  p = std::to_chars(p, end, list).ptr;  // at most 20 digits: always fits
  put(R"(, "names": )");
  // The error code is not looked at because the whole datagram is at most 84 bytes: 44 of fixed
  // text and two numbers of up to 20 digits.
  p = std::to_chars(p, end, names).ptr;
  put("}");
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

void DatagramWriter::xp_problem(std::string_view text) {
  char* p = out_.data();
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  put(R"({"type": "xp_problem", "text": ")");
  // At most MAX_PROBLEM_TEXT_BYTES bytes, each escaped to at most 2: well
  // within the buffer.
  std::size_t taken = 0;
  while (!text.empty()) {
    // A length of 0 stands for a broken sequence; the code below then shows one '?' and moves on
    // by one byte.
    const std::size_t n = utf8_length(text);
    const bool control =
        n == 1 && (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f);
    const std::string_view shown = n == 0 || control ? "?" : text.substr(0, n);
    // The limit counts bytes before escaping, so a quote uses one byte of it but two of the
    // buffer. Stopping at the first character that does not fit, rather than skipping it, keeps
    // the result a prefix: with one byte left, a two-byte character ends the text.
    if (taken + shown.size() > protocol::MAX_PROBLEM_TEXT_BYTES) break;
    taken += shown.size();
    for (const char c : shown) {
      if (c == '"' || c == '\\') *p++ = '\\';
      *p++ = c;
    }
    // Must advance even when n is 0, or a broken byte would keep the loop running forever.
    text.remove_prefix(n == 0 ? 1 : n);
  }
  put("\"}");
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

namespace {

/// `words` as a JSON string's text at `p`, as much as fits before `end`.
char* put_words(char* p, char* end, std::string_view words) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (const char c : words) {
    const auto u = static_cast<unsigned char>(c);
    // The longest escape is 6 bytes, so stopping below 7 means an escape is written whole or not
    // at all.
    if (end - p < 7) break;
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = c;
    } else if (u < 0x20) {
      for (const char e : {'\\', 'u', '0', '0'}) *p++ = e;
      *p++ = HEX[u >> 4];
      *p++ = HEX[u & 15];
    } else {
      *p++ = c;
    }
  }
  return p;
}

// Begins with the comma and ends inside the open quote: the caller puts it after a finished
// member, then writes the words and the closing quote.
constexpr std::string_view WORDS_MEMBER = R"(, "words": ")";

}  // namespace

void DatagramWriter::xp_learned_command(std::string_view name, std::string_view words) {
  char* p = out_.data();
  char* const end = out_.data() + out_.size();
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  put(R"({"type": "xp_learned", "kind": "command", "name": ")");
  // The cut bounds what the unchecked put can copy. Even with 256 bytes of name, the words start
  // at byte 320 and have about 700 left.
  put(name.substr(0, 256));  // a valid name: at most 200 bytes, nothing to escape
  put("\"");
  if (!words.empty()) {
    put(WORDS_MEMBER);
    // Two bytes stay free for the closing quote and brace. Words that are too long are shortened
    // here, whereas a number that does not fit drops its datagram.
    p = put_words(p, end - 2, words);
    put("\"");
  }
  put("}");
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

void DatagramWriter::xp_learned_dataref(std::string_view name, double value,
                                        std::string_view words) {
  char* p = out_.data();
  char* const end = out_.data() + out_.size();
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  put(R"({"type": "xp_learned", "kind": "dataref", "name": ")");
  put(name.substr(0, 256));  // a valid name: at most 206 bytes, nothing to escape
  put(R"(", "value": )");
  p = put_dataref_value(p, end - 1, value);
  // Has to come before any further put, which would write through the null pointer.
  if (p == nullptr) return;
  if (!words.empty()) {
    put(WORDS_MEMBER);
    p = put_words(p, end - 2, words);
    put("\"");
  }
  *p++ = '}';
  if (send_)
    send_(std::string_view(out_.data(), static_cast<std::size_t>(p - out_.data())));
}

}  // namespace brenlow::xplane::detail
