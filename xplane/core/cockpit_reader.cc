// CockpitReader.

#include "xplane/core/cockpit_reader.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace brenlow::xplane::cockpit {

void CockpitReader::start(std::filesystem::path acf, CockpitLimits limits) {
  stop();
  stop_.store(false);
  done_.store(false);
  {
    std::lock_guard lock(mutex_);
    result_.reset();
  }
  const auto run = [this, acf = std::move(acf), limits] {
    // Nothing leaves the thread: even the line that says why nothing was read
    // may fail to allocate, and then the result is simply empty.
    try {
      CockpitRead read;
      try {
        read = read_cockpit(acf, stop_, limits);
      } catch (const std::exception& e) {
        read = {};
        read.log_lines.push_back(std::string("cockpit: not read (") + e.what() + ")");
      } catch (...) {
        read = {};
        read.log_lines.emplace_back("cockpit: not read (an unknown error)");
      }
      std::lock_guard lock(mutex_);
      result_ = std::move(read);
    } catch (...) {  // std::bad_alloc, or std::system_error from the lock
    }
    done_.store(true, std::memory_order_release);
  };
  try {
    thread_ = std::thread(run);
  } catch (const std::system_error& e) {
    std::lock_guard lock(mutex_);
    result_.emplace();
    result_->log_lines.push_back(std::string("cockpit: not read (no thread: ") +
                                 e.what() + ")");
    done_.store(true, std::memory_order_release);
  }
}

void CockpitReader::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  done_.store(false);
  std::lock_guard lock(mutex_);
  result_.reset();
}

std::optional<CockpitRead> CockpitReader::take() {
  if (!done_.load(std::memory_order_acquire)) return std::nullopt;
  // The thread has nothing left to do but return.
  if (thread_.joinable()) thread_.join();
  done_.store(false);
  std::lock_guard lock(mutex_);
  std::optional<CockpitRead> out = std::move(result_);
  result_.reset();
  return out;
}

}  // namespace brenlow::xplane::cockpit
