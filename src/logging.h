// Logging for the whole process.
//
// Every logger writes one line per record to standard error, in the form
// "LEVEL:logger:message" (LEVEL is INFO, WARNING or ERROR; records below INFO are
// dropped). Loggers are thread-safe; lines of different threads never interleave.
// A few lines go to standard output instead; print_line() writes and flushes them.

#ifndef BRENLOW_LOGGING_H_
#define BRENLOW_LOGGING_H_

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace brenlow {

/// The plugin's own logger, "brenlow".
spdlog::logger& plugin_log();

/// The process-wide root logger, "root".
spdlog::logger& root_log();

/// Makes a logger with `name` that writes to standard error (through the shared
/// sink below) and to `extra`, if given. Level INFO, the line format above.
std::shared_ptr<spdlog::logger> make_logger(std::string name,
                                            spdlog::sink_ptr extra = nullptr);

/// The sink that stands for standard error in every logger made here. Tests
/// replace its children (set_sinks) to capture what would reach standard error.
std::shared_ptr<spdlog::sinks::dist_sink_mt> stderr_sink();

/// The sink behind print_line(); tests replace its children likewise.
std::shared_ptr<spdlog::sinks::dist_sink_mt> stdout_sink();

/// The "LEVEL:logger:message" line formatter.
std::unique_ptr<spdlog::formatter> make_line_formatter();

/// `text` with its control characters written as \n, \r, \t or \xNN, so that
/// text from outside cannot split a log line or forge one.
std::string escape_for_log(std::string_view text);

/// A received JSON value as log lines show it: text as it is (through
/// escape_for_log()), anything else as compact JSON, invalid UTF-8 replaced.
std::string to_log_text(const nlohmann::json& value);

/// Within its scope, lines this thread logs do not wake the thread that writes
/// standard error; the scope's end does, once. An event's own work (a datagram
/// to the simulator, a line to Touch Portal) then goes out before that wake-up
/// is paid for. Lines are neither held past the scope nor reordered. Nestable.
class LogBatch {
 public:
  LogBatch();
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;
};

/// Writes `line` and a line feed to standard output and flushes it at once.
/// Any thread.
void print_line(std::string_view line);

}  // namespace brenlow

#endif  // BRENLOW_LOGGING_H_
