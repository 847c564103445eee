// Tests of the notice that X-Plane's side is silent: when it is due, and that
// it is shown once in a run at most.

#include "host/silence_notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/log_capture.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using Clock = SilenceNotice::Clock;

TEST(SilenceNotice, ShownOnceWhenAPressMeetsTenSilentSeconds) {
  struct Press {
    Clock::duration at;
    std::optional<Clock::duration> heard;  // when the peer was last heard
  };
  struct Case {
    const char* why;
    std::vector<Press> presses;
    int shown_by = -1;  // the press that shows it; -1: none does
  } cases[] = {
      {"never heard: the first press", {{0s, {}}, {1s, {}}, {60s, {}}}, 0},
      {"heard within 10 s each time", {{20s, 11s}, {40s, 39s}, {50s, 49900ms}}},
      {"silent for 10 s: due", {{5s, 0s}, {10s, 0s}, {30s, 0s}}, 1},
      {"heard again after the notice: still once", {{0s, {}}, {20s, 19s}, {40s, 20s}}, 0},
      {"heard just under 10 s ago", {{9999ms, 0s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::LogCapture logs;
    int shown = 0;
    SilenceNotice notice([&shown] {
      ++shown;
      return std::error_code();
    });
    const Clock::time_point start{1h};
    int shown_by = -1;
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
      const Press& p = c.presses[i];
      std::optional<Clock::time_point> heard;
      if (p.heard) heard = start + *p.heard;
      if (notice.pressed(start + p.at, heard)) shown_by = static_cast<int>(i);
    }
    EXPECT_EQ(shown_by, c.shown_by);
    EXPECT_EQ(shown, c.shown_by < 0 ? 0 : 1);
    std::vector<std::string> expected;
    if (c.shown_by >= 0) {
      expected.push_back("WARNING:brenlow:" + std::string(SILENCE_TITLE) + ": " +
                         std::string(SILENCE_MESSAGE));
    }
    EXPECT_EQ(logs.stderr_lines(), expected);
  }
}

}  // namespace
}  // namespace brenlow::host
