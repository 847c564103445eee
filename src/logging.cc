// Loggers, the line format and the standard-output lines.

#include "logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>


namespace brenlow {
namespace {

/// The flag %* of the pattern: the level as the log lines spell it.
class LevelName : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelName>();
  }

 private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace: return "TRACE";
      case spdlog::level::debug: return "DEBUG";
      case spdlog::level::info: return "INFO";
      case spdlog::level::warn: return "WARNING";
      case spdlog::level::err: return "ERROR";
      case spdlog::level::critical: return "CRITICAL";
      default: return "NOTSET";
    }
  }
};

}  // namespace

std::unique_ptr<spdlog::formatter> make_line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<LevelName>('*').set_pattern("%*:%n:%v");
  return formatter;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> stderr_sink() {
  static const auto sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    dist->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    return dist;
  }();
  return sink;
}

std::shared_ptr<spdlog::logger> make_logger(std::string name,
                                            spdlog::sink_ptr extra) {
  std::vector<spdlog::sink_ptr> sinks{stderr_sink()};
  if (extra) sinks.push_back(std::move(extra));
  auto logger =
      std::make_shared<spdlog::logger>(std::move(name), sinks.begin(), sinks.end());
  logger->set_formatter(make_line_formatter());
  logger->set_level(spdlog::level::info);
  return logger;
}

spdlog::logger& plugin_log() {
  static const auto logger = make_logger("brenlow");
  return *logger;
}

spdlog::logger& root_log() {
  static const auto logger = make_logger("root");
  return *logger;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> stdout_sink() {
  static const auto sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    dist->add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    return dist;
  }();
  return sink;
}

void print_line(std::string_view line) {
  static const auto logger = [] {
    auto stdout_logger = std::make_shared<spdlog::logger>("stdout", stdout_sink());
    stdout_logger->set_pattern("%v");
    return stdout_logger;
  }();
  logger->info(line);
}

}  // namespace brenlow
