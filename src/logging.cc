// Loggers, the line format and the standard-output lines.

#include "logging.h"

#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "log_writer.h"

namespace brenlow {
namespace {

/// "LEVEL:logger:message" and a line feed.
class LineFormatter : public spdlog::formatter {
 public:
  // Appends to dest without clearing it. The closing line feed is part of the record because
  // StderrWriter::append() takes whole lines. The payload goes in as it is, so text from outside
  // has to pass through escape_for_log() before it is logged.
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string_view level = level_name(msg.level);
    dest.append(level.data(), level.data() + level.size());
    dest.push_back(':');
    dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
    dest.push_back(':');
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>();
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

/// The sink that stands for standard error: formats each record and hands it
/// to the StderrWriter.
///
/// LineFormatter keeps no state, so records need no lock of their own here: the
/// writer's lock orders them.
class StderrSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // A buffer of this call's own, so calls share nothing but the stateless formatter.
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    StderrWriter::instance().append(line.data(), line.size());
  }
  // Waits for the lines of every logger, not just the caller's, since all share one writer.
  void flush_() override { StderrWriter::instance().flush(); }
};

}  // namespace

// The hold belongs to the calling thread, so a batch must end on the thread that began it.
LogBatch::LogBatch() { StderrWriter::hold_wake_ups(); }

LogBatch::~LogBatch() { StderrWriter::release_wake_ups(); }

std::unique_ptr<spdlog::formatter> make_line_formatter() {
  return std::make_unique<LineFormatter>();
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> stderr_sink() {
  static const auto sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    // Touch the writer first, so that it is destroyed, and drained, after
    // every logger that can reach it.
    StderrWriter::instance();
    dist->add_sink(std::make_shared<StderrSink>());
    return dist;
  }();
  return sink;
}

std::shared_ptr<spdlog::logger> make_logger(std::string name, spdlog::sink_ptr extra) {
  std::vector<spdlog::sink_ptr> sinks{stderr_sink()};
  // A null sink must stay out of the list: the logger calls through each entry unchecked.
  if (extra) sinks.push_back(std::move(extra));
  auto logger =
      std::make_shared<spdlog::logger>(std::move(name), sinks.begin(), sinks.end());
  // This reaches the sinks themselves: it replaces any formatter `extra` came with, and sets the
  // shared standard-error sink's again. A different format here would therefore change the lines
  // of every other logger too.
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

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    // Runs of printable bytes, nearly every text, go in whole.
    const std::size_t run = p;
    while (p < text.size()) {
      // Unsigned, because where char is signed the bytes from 0x80 up would compare below 0x20 and
      // UTF-8 text would be escaped.
      const auto byte = static_cast<unsigned char>(text[p]);
      if (byte < 0x20 || byte == 0x7F) break;
      ++p;
    }
    out.append(text.data() + run, p - run);
    // The text ended in a run, so there is no control byte left to read.
    if (p == text.size()) break;
    const char c = text[p++];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      // High four bits first: byte 0x1f gives '1' then 'f', so "\x1f".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string to_log_text(const nlohmann::json& value) {
  // Taken directly, as dump() would put quotes around it.
  if (value.is_string()) return escape_for_log(value.get_ref<const std::string&>());
  // An indent of -1 keeps the JSON on one line, and line feeds inside nested strings come out
  // escaped. The replace handler matters because the default one throws on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void print_line(std::string_view line) {
  static const auto logger = [] {
    auto stdout_logger = std::make_shared<spdlog::logger>("stdout", stdout_sink());
    // Message text only, without time, level or name; the formatter adds the line feed.
    stdout_logger->set_pattern("%v");
    return stdout_logger;
  }();
  // Passed as a plain message, not a format string, so braces in `line` print unchanged. The
  // stdout sink flushes after each record, hence no flush here.
  logger->info(line);
}

}  // namespace brenlow
