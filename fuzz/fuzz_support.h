// Helpers shared by the fuzz targets.

#ifndef BRENLOW_FUZZ_FUZZ_SUPPORT_H_
#define BRENLOW_FUZZ_FUZZ_SUPPORT_H_

#include <spdlog/sinks/null_sink.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "logging.h"

namespace brenlow::fuzz {

/// Sends every log line and standard-output line to a sink that drops it: the
/// lines are still formatted, so formatting is fuzzed too, but a run does not
/// drown in output.
inline void silence_logs() {
  stderr_sink()->set_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
  stdout_sink()->set_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
}

/// Ends the run as a crash when a property of the code under test fails, so
/// that libFuzzer keeps the input.
inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

}  // namespace brenlow::fuzz

#endif  // BRENLOW_FUZZ_FUZZ_SUPPORT_H_
