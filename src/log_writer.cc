// The standard-error writer's thread and queue.

#include "log_writer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace brenlow {
namespace {

// The calling thread's open hold_wake_ups() scopes, and whether a line
// appended inside them still has to wake the writer.
thread_local int t_hold_depth = 0;
thread_local bool t_wake_owed = false;

}  // namespace

StderrWriter& StderrWriter::instance() {
  static StderrWriter writer;
  return writer;
}

void StderrWriter::hold_wake_ups() { ++t_hold_depth; }

void StderrWriter::release_wake_ups() {
  if (--t_hold_depth == 0 && t_wake_owed) {
    t_wake_owed = false;
    instance().wake();
  }
}

void StderrWriter::append(const char* data, std::size_t size) {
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
  if (wake && t_hold_depth > 0) {
    t_wake_owed = true;
    return;
  }
  if (wake) wake_.notify_one();
}

void StderrWriter::wake() {
  bool sleeping;
  {
    std::scoped_lock lock(mutex_);
    sleeping = waiting_ && (pending_bytes_ > 0 || dropped_ > 0);
  }
  if (sleeping) wake_.notify_one();
}

void StderrWriter::flush() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return;
  const auto target = taken_total_ + pending_bytes_;
  ++flush_waiters_;
  wake_.notify_one();
  drained_.wait(lock, [&] { return written_total_ >= target; });
  --flush_waiters_;
}

StderrWriter::~StderrWriter() {
  {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool StderrWriter::append_locked(const char* data, std::size_t size) {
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

bool StderrWriter::note_dropped_locked() {
  const std::string note = "WARNING:brenlow:" + std::to_string(dropped_) +
                           " log lines were dropped: standard error was not being read\n";
  dropped_ = 0;
  return append_locked(note.data(), note.size());
}

void StderrWriter::run() {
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

}  // namespace brenlow
