// The status text.

#include "xplane/core/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "protocol/protocol.h"

namespace brenlow::xplane {
namespace {

// Builds the menu's status line in a caller's fixed buffer, and turns arbitrary text into bounded,
// valid UTF-8. status_text appends its pieces through two lambdas that share one write pointer,
// which stops a byte short of the buffer's end so that the closing NUL fits. Apart from that,
// status_field and valid_utf8 walk their input by the lengths utf8_length returns, where 0 means
// that no valid character starts here.
constexpr std::size_t MAX_SHOWN_PROFILE = 24;

bool showable(std::string_view name) {
  return name.size() <= MAX_SHOWN_PROFILE &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::size_t status_text(const StatusFacts& facts, StatusText& out) {
  char* p = out.data();
  char* const end = out.data() + out.size();
  auto put = [&p, end](std::string_view text) {
    // A text that does not fit is cut: with 120 of the 128 bytes written, at most 7 more are
    // copied.
    const auto n = std::min(text.size(), static_cast<std::size_t>(end - 1 - p));
    std::copy_n(text.data(), n, p);
    p += n;
  };
  auto put_number = [&p, end](long long n, const char* unit) {
    const int written =
        std::snprintf(p, static_cast<std::size_t>(end - p), "%lld %s", n, unit);
    // snprintf returns the length it wanted to write, so after a cut the bare count would carry p
    // past the buffer. A negative return leaves p where it was.
    if (written > 0) p += std::min<std::ptrdiff_t>(written, end - 1 - p);
  };
  put("Status: ");
  if (!facts.enabled) {
    put("disabled");
    *p = '\0';
    return static_cast<std::size_t>(p - out.data());
  }
  switch (facts.port) {
    case StatusFacts::Port::kListening: put("listening on 5050"); break;
    case StatusFacts::Port::kTaken: put("port 5050 taken"); break;
    case StatusFacts::Port::kFailed: put("port 5050 failed"); break;
  }
  if (!facts.heard_ago) {
    put(", not heard from Touch Portal");
  } else {
    // Coarse: the menu is renamed at most once a second.
    const double ago = std::max(0.0, *facts.heard_ago);
    put(", heard ");
    if (ago < 5) {
      put("just now");
    } else if (ago < 60) {
      // The cast drops the fraction, so 59.9 shows as 59 and "60 s ago" cannot appear.
      put_number(static_cast<long long>(ago), "s ago");
    } else if (ago < 3600) {
      put_number(static_cast<long long>(ago / 60), "min ago");
    } else {
      // The cap comes before the cast, which keeps the number in range for long long and at four
      // digits or fewer. 7300 s is 2.03 hours and shows as 2.
      put_number(static_cast<long long>(std::min(ago / 3600, 9999.0)), "h ago");
    }
  }
  if (facts.profile.empty()) {
    put(", no aircraft profile");
  } else {
    put(", profile ");
    put(showable(facts.profile) ? facts.profile : "(see Log.txt)");
  }
  if (facts.problems == 1) {
    put(", 1 problem, see Log.txt");
  } else if (facts.problems > 1) {
    put(", ");
    put_number(std::min(facts.problems, 9999), "problems, see Log.txt");
  }
  *p = '\0';
  return static_cast<std::size_t>(p - out.data());
}

// The lead byte sets the length and, for four lead values, narrows the second byte's range; later
// bytes need only be 0x80 to 0xBF. For ED A0 80, hi is 0x9F, so A0 fails and the result is 0.
std::size_t utf8_length(std::string_view t) {
  const auto b = [&t](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // n is at least 2 here, and the size test must come first or b(1) could read past the end.
  if (t.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string status_field(std::string_view text) {
  std::string out;
  out.reserve(protocol::MAX_STATUS_TEXT_BYTES);
  while (!text.empty()) {
    std::size_t n = utf8_length(text);
    const bool control =
        n == 1 && (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f);
    const std::string_view shown = n == 0 || control ? "?" : text.substr(0, n);
    // The whole character is measured before it is added: with 63 bytes held and a limit of 64, a
    // two-byte character ends the loop instead of being split.
    if (out.size() + shown.size() > protocol::MAX_STATUS_TEXT_BYTES) break;
    out += shown;
    // A broken sequence gives up one byte only, so the next byte gets its own chance to start a
    // character.
    text.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

}  // namespace brenlow::xplane
