// LogCapture: records what the process's loggers and print_line() would write
// to standard error and standard output, for as long as it lives.

#ifndef BRENLOW_TESTING_LOG_CAPTURE_H_
#define BRENLOW_TESTING_LOG_CAPTURE_H_

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brenlow::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Lines that would have gone to standard error ("LEVEL:logger:message").
  std::vector<std::string> stderr_lines() const;
  /// Lines that would have gone to standard output.
  std::vector<std::string> stdout_lines() const;
  /// Waits until `line` has been logged to standard error.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout) const;

  class Sink;

 private:
  std::shared_ptr<Sink> stderr_;
  std::shared_ptr<Sink> stdout_;
  std::vector<spdlog::sink_ptr> saved_stderr_;
  std::vector<spdlog::sink_ptr> saved_stdout_;
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_LOG_CAPTURE_H_
