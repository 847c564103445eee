// StderrWriter: the one writer of standard error for every logger of the
// process (logging.h's loggers reach it through their standard-error sink).
//
// Threads: any thread may append(); the lines are written by a thread of the
// writer's own, started at the first line, so a thread that logs never waits
// on standard error. Lines keep the order in which they were appended, and a
// line is never split or interleaved with another.
//
// Timing: the writer lets lines gather for up to GATHER_TIME (or until a block
// of BLOCK_BYTES is full) and writes them at once, so a burst of events costs a
// few writes and one wake-up, and an idle process none. Within a LogBatch
// (hold_wake_ups/release_wake_ups), appending wakes nobody; the batch's end
// does, once.
//
// Memory: lines wait in a queue of blocks of BLOCK_BYTES, written and recycled
// one by one (SPARE_BLOCKS kept for reuse): while standard error is slow,
// memory grows by what waits and no more, never by copies of a growing buffer.
// At most MAX_PENDING_BYTES wait.
//
// Dropping: when standard error is not read and MAX_PENDING_BYTES are waiting,
// further lines are dropped and counted rather than held without bound; once
// lines flow again, a warning with the count takes their place:
// "WARNING:brenlow:<n> log lines were dropped: standard error was not being read".
//
// Exit: the writer is a function-local static, made before the first logger
// that can reach it and so destroyed after the last; its destructor, run at
// normal exit, writes everything appended so far and joins the thread. A line
// appended after that is written straight to standard error.

#ifndef BRENLOW_LOG_WRITER_H_
#define BRENLOW_LOG_WRITER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brenlow {

class StderrWriter {
 public:
  static constexpr std::size_t MAX_PENDING_BYTES = 16 << 20;
  static constexpr std::size_t BLOCK_BYTES = 64 << 10;
  static constexpr std::size_t SPARE_BLOCKS = 2;
  static constexpr std::chrono::milliseconds GATHER_TIME{5};

  /// The process's one writer.
  static StderrWriter& instance();

  /// Queues one whole line (its line feed included). Any thread; never waits
  /// on standard error.
  void append(const char* data, std::size_t size);

  /// Returns when every line appended so far has been written.
  void flush();

  /// Within hold_wake_ups() and the matching release_wake_ups() on the same
  /// thread (nestable), lines this thread appends do not wake the writer; the
  /// outermost release does, once, if they needed it.
  static void hold_wake_ups();
  static void release_wake_ups();

  ~StderrWriter();
  StderrWriter(const StderrWriter&) = delete;
  StderrWriter& operator=(const StderrWriter&) = delete;

 private:
  StderrWriter() = default;

  /// Wakes the writer if it sleeps while lines wait.
  void wake();
  /// Appends a line to the last block, or to a new one when it does not fit
  /// (a line longer than a block has one of its own). True when a block is
  /// full now, or was closed by this line.
  bool append_locked(const char* data, std::size_t size);
  /// Queues the line that tells how many lines were dropped since the last
  /// one written. Returns what append_locked returns.
  bool note_dropped_locked();
  void run();  // the writer's thread

  std::mutex mutex_;
  std::condition_variable wake_, drained_;
  // State below is guarded by mutex_.
  std::deque<std::string> blocks_;   // lines waiting, in order
  std::vector<std::string> spare_;   // empty blocks to reuse
  std::size_t pending_bytes_ = 0;    // bytes in blocks_
  std::size_t dropped_ = 0;          // lines dropped since the last note
  std::uint64_t taken_total_ = 0;    // bytes taken for writing
  std::uint64_t written_total_ = 0;  // bytes written
  int flush_waiters_ = 0;
  bool waiting_ = false;   // the writer sleeps
  bool stopping_ = false;  // the destructor has begun
  std::thread thread_;     // started by the first append()
};

}  // namespace brenlow

#endif  // BRENLOW_LOG_WRITER_H_
