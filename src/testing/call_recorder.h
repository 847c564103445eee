// CallRecorder: the recording behind the tests' sinks (RecordingSink,
// RecordingStates): every call in order, batches counted, and calls that can
// be told to fail or to wait.

#ifndef BRENLOW_TESTING_CALL_RECORDER_H_
#define BRENLOW_TESTING_CALL_RECORDER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace brenlow::test {

class CallRecorder {
 public:
  struct Call {
    Call(std::string kind_, std::string id_, std::string value_, std::string desc_ = "",
         std::string group_ = "")
        : kind(std::move(kind_)),
          id(std::move(id_)),
          value(std::move(value_)),
          desc(std::move(desc_)),
          group(std::move(group_)) {}

    std::string kind;  // the method called
    std::string id;    // what it names
    std::string value;
    std::string desc;   // createState only
    std::string group;  // createState only
    bool operator==(const Call&) const = default;
    /// How a failed assertion shows it.
    friend void PrintTo(const Call& call, std::ostream* out) {
      *out << '{' << call.kind << ", " << call.id << ", " << call.value << '}';
    }
  };

  /// How many calls each batch held, in order (nested batches count as one).
  std::vector<std::size_t> batch_sizes() const {
    std::scoped_lock lock(mutex_);
    return batch_sizes_;
  }

  /// While held, every call waits (after it is recorded) until release().
  void hold() {
    std::scoped_lock lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::scoped_lock lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  /// From now on every call fails with `error` (and is still recorded).
  void fail_with(std::error_code error) {
    std::scoped_lock lock(mutex_);
    error_ = error;
  }
  std::vector<Call> calls() const {
    std::scoped_lock lock(mutex_);
    return calls_;
  }
  bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }
  /// Until `done` holds for the calls recorded, or `timeout`.
  template <class Done>
  bool wait_for(Done done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(calls_); });
  }

 protected:
  std::error_code record(Call call) {
    std::error_code error;
    {
      std::unique_lock lock(mutex_);
      calls_.push_back(std::move(call));
      if (open_batches_ > 0) ++batch_sizes_.back();
      error = error_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
    }
    return error;
  }
  void open_batch() {
    std::scoped_lock lock(mutex_);
    if (open_batches_++ == 0) batch_sizes_.push_back(0);
  }
  void close_batch() {
    std::scoped_lock lock(mutex_);
    --open_batches_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;               // Guarded by mutex_.
  std::error_code error_;                 // Guarded by mutex_.
  std::vector<std::size_t> batch_sizes_;  // Guarded by mutex_.
  int open_batches_ = 0;                  // Guarded by mutex_.
  bool held_ = false;                     // Guarded by mutex_.
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_CALL_RECORDER_H_
