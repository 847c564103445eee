// Loggers, the line format and the standard-output lines.

#include "logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brenlow {
namespace {

// The calling thread's LogBatch scopes, and whether a line logged inside them
// still has to wake the writer.
thread_local int t_batch_depth = 0;
thread_local bool t_wake_owed = false;

/// "LEVEL:logger:message" and a line feed.
class LineFormatter : public spdlog::formatter {
 public:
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

/// Writes the log lines of every thread to standard error from a thread of its
/// own. A thread that logs only appends to a buffer; the writer lets lines
/// gather for up to GATHER_TIME (or BLOCK_BYTES) and writes them at once, so a
/// burst of events costs a few writes and one wake-up, and an idle process
/// none. Lines keep the order in which they were appended. Everything appended
/// before the process ends normally is written: the destructor, run at exit,
/// drains the buffer. When standard error is not read and the buffer reaches
/// MAX_PENDING_BYTES, further lines are dropped and counted rather than held
/// without bound; a warning with the count takes their place once lines flow
/// again.
///
/// The buffer is a queue of blocks of BLOCK_BYTES, written and recycled one by
/// one: while standard error is slow, memory grows by what waits and no more,
/// never by copies of a growing buffer.
class StderrWriter {
 public:
  static constexpr std::size_t MAX_PENDING_BYTES = 16 << 20;
  static constexpr std::size_t BLOCK_BYTES = 64 << 10;
  static constexpr std::size_t SPARE_BLOCKS = 2;
  static constexpr std::chrono::milliseconds GATHER_TIME{5};

  static StderrWriter& instance() {
    static StderrWriter writer;
    return writer;
  }

  void append(const char* data, std::size_t size) {
    bool wake;
    {
      std::scoped_lock lock(mutex_);
      if (stopping_) {  // at exit, after the writer has gone
        std::fwrite(data, 1, size, stderr);
        return;
      }
      if (pending_bytes_ + size > MAX_PENDING_BYTES) {
        ++dropped_;
        return;
      }
      const bool first = pending_bytes_ == 0;
      bool filled = false;
      if (dropped_ > 0) filled = note_dropped_locked();  // where the gap is
      filled = append_locked(data, size) || filled;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      // Wake the writer for the first line of a batch, and when a block has
      // filled, which goes before its time.
      wake = waiting_ && (first || filled);
    }
    if (wake && t_batch_depth > 0) {
      t_wake_owed = true;
      return;
    }
    if (wake) wake_.notify_one();
  }

  /// Wakes the writer if it sleeps while lines wait (the end of a LogBatch).
  void wake() {
    bool sleeping;
    {
      std::scoped_lock lock(mutex_);
      sleeping = waiting_ && (pending_bytes_ > 0 || dropped_ > 0);
    }
    if (sleeping) wake_.notify_one();
  }

  /// Returns when every line appended so far has been written.
  void flush() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return;
    const auto target = taken_total_ + pending_bytes_;
    ++flush_waiters_;
    wake_.notify_one();
    drained_.wait(lock, [&] { return written_total_ >= target; });
    --flush_waiters_;
  }

  ~StderrWriter() {
    {
      std::scoped_lock lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  StderrWriter() = default;

  /// Appends a line to the last block, or to a new one when it does not fit
  /// (a line longer than a block has one of its own). True when a block is
  /// full now, or was closed by this line.
  bool append_locked(const char* data, std::size_t size) {
    bool closed = false;
    if (blocks_.empty() || blocks_.back().size() + size > BLOCK_BYTES) {
      closed = !blocks_.empty();
      if (spare_.empty()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(size, BLOCK_BYTES));
      } else {
        blocks_.push_back(std::move(spare_.back()));
        spare_.pop_back();
      }
    }
    blocks_.back().append(data, size);
    pending_bytes_ += size;
    return closed || blocks_.back().size() >= BLOCK_BYTES;
  }

  /// Queues the line that tells how many lines were dropped since the last
  /// one written. Returns what append_locked returns.
  bool note_dropped_locked() {
    const std::string note = "WARNING:brenlow:" + std::to_string(dropped_) +
                             " log lines were dropped: standard error was not being read\n";
    dropped_ = 0;
    return append_locked(note.data(), note.size());
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      waiting_ = true;
      wake_.wait(lock, [&] { return pending_bytes_ > 0 || dropped_ > 0 || stopping_; });
      wake_.wait_for(lock, GATHER_TIME, [&] {
        return stopping_ || flush_waiters_ > 0 || blocks_.size() > 1 ||
               pending_bytes_ >= BLOCK_BYTES;
      });
      waiting_ = false;
      if (dropped_ > 0) note_dropped_locked();
      // Block by block, so that lines appended meanwhile join the queue and
      // a written block is free again at once.
      while (!blocks_.empty()) {
        std::string block = std::move(blocks_.front());
        blocks_.pop_front();
        pending_bytes_ -= block.size();
        taken_total_ += block.size();
        lock.unlock();
        std::fwrite(block.data(), 1, block.size(), stderr);
        std::fflush(stderr);
        const auto size = block.size();
        block.clear();
        lock.lock();
        written_total_ += size;
        if (spare_.size() < SPARE_BLOCKS && block.capacity() == BLOCK_BYTES) {
          spare_.push_back(std::move(block));
        }
        drained_.notify_all();
      }
      if (stopping_) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, drained_;
  std::deque<std::string> blocks_;    // Guarded by mutex_: lines waiting, in order.
  std::vector<std::string> spare_;    // Guarded by mutex_: empty blocks to reuse.
  std::size_t pending_bytes_ = 0;     // Guarded by mutex_: bytes in blocks_.
  std::size_t dropped_ = 0;           // Guarded by mutex_.
  std::uint64_t taken_total_ = 0;     // Guarded by mutex_: bytes taken for writing.
  std::uint64_t written_total_ = 0;   // Guarded by mutex_.
  int flush_waiters_ = 0;             // Guarded by mutex_.
  bool waiting_ = false;              // Guarded by mutex_: the writer sleeps.
  bool stopping_ = false;             // Guarded by mutex_.
  std::thread thread_;
};

/// The sink that stands for standard error: formats each record and hands it
/// to the StderrWriter.
///
/// LineFormatter keeps no state, so records need no lock of their own here: the
/// writer's lock orders them.
class StderrSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    StderrWriter::instance().append(line.data(), line.size());
  }
  void flush_() override { StderrWriter::instance().flush(); }
};

}  // namespace

LogBatch::LogBatch() { ++t_batch_depth; }

LogBatch::~LogBatch() {
  if (--t_batch_depth == 0 && t_wake_owed) {
    t_wake_owed = false;
    StderrWriter::instance().wake();
  }
}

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

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string to_log_text(const nlohmann::json& value) {
  if (value.is_string()) return escape_for_log(value.get_ref<const std::string&>());
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
