// LogCapture.

#include "testing/log_capture.h"

#include <spdlog/pattern_formatter.h>

#include <condition_variable>
#include <thread>

#include "logging.h"

namespace brenlow::test {

// Swaps the sinks behind the process's standard error and output for in-memory ones, and puts the
// saved ones back on destruction. Captures that overlap must end in reverse order, since an inner
// one saves and restores the outer one's sinks.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::scoped_lock lock(mutex_);
    return lines_;
  }

 protected:
  // base_sink calls this with mutex_ held, the mutex lines() takes, so it must not lock again.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t text;
    formatter_->format(msg, text);
    // The formatter adds a line ending; without it, wait_for_line can compare whole lines.
    std::string line(text.data(), text.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines_.push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;  // Guarded by base_sink's mutex_.
};

LogCapture::LogCapture()
    : stderr_(std::make_shared<Sink>()), stdout_(std::make_shared<Sink>()) {
  stderr_->set_formatter(make_line_formatter());
  stdout_->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
  saved_stderr_ = stderr_sink()->sinks();
  saved_stdout_ = stdout_sink()->sinks();
  stderr_sink()->set_sinks({stderr_});
  stdout_sink()->set_sinks({stdout_});
}

LogCapture::~LogCapture() {
  stderr_sink()->set_sinks(saved_stderr_);
  stdout_sink()->set_sinks(saved_stdout_);
}

std::vector<std::string> LogCapture::stderr_lines() const { return stderr_->lines(); }
std::vector<std::string> LogCapture::stdout_lines() const { return stdout_->lines(); }

// Polls every 5 ms and also finds lines logged before the call. The deadline is checked after a
// search, so even a zero timeout looks once.
bool LogCapture::wait_for_line(const std::string& line,
                               std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& l : stderr_lines()) {
      if (l == line) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace brenlow::test
