// The status text.

#include "xplane/core/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brenlow::xplane {
namespace {

// Builds the status line from left to right in the caller's fixed buffer, each part added at a
// moving write position. Both helpers that add text stop one byte short of the end, so overlong
// text is cut and the NUL still fits. A disabled plugin returns early, and its other facts are not
// shown.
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
    const auto n = std::min(text.size(), static_cast<std::size_t>(end - 1 - p));
    std::copy_n(text.data(), n, p);
    p += n;
  };
  auto put_number = [&p, end](long long n, const char* unit) {
    const int written =
        std::snprintf(p, static_cast<std::size_t>(end - p), "%lld %s", n, unit);
    // snprintf returns the length the whole text needs, not what fitted, so the step is capped at
    // the last byte.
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
      // The casts cut off fractions: 59.9 s shows as 59, and 3599 s, being 59.98 min, as 59 min.
      put_number(static_cast<long long>(ago), "s ago");
    } else if (ago < 3600) {
      put_number(static_cast<long long>(ago / 60), "min ago");
    } else {
      // Capped before the cast, which keeps the text short and a huge age within long long's
      // range.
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

}  // namespace brenlow::xplane
