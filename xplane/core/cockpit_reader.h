// CockpitReader: the loaded aircraft's cockpit objects read on a thread of
// its own (cockpit_objects.h), so that no frame waits on the disk. The thread
// calls no XPLM function and logs nothing: the flight loop takes the result,
// log lines included, with take(), which never waits.
//
// start() and stop() end a reading under way within 100 ms: the reading looks
// at its stop flag between chunks of 64 KiB and between folder entries, and
// opens nothing that could block (only regular files). The thread is always
// joined (stop(), the next start(), the destructor), never detached; nothing
// it throws leaves it (the result then says why nothing was read).
//
// Used from one thread (X-Plane's main thread); the reading's own thread
// touches nothing but its flag and its result.

#ifndef BRENLOW_XPLANE_CORE_COCKPIT_READER_H_
#define BRENLOW_XPLANE_CORE_COCKPIT_READER_H_

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "xplane/core/cockpit_objects.h"

namespace brenlow::xplane::cockpit {

class CockpitReader {
 public:
  CockpitReader() = default;
  ~CockpitReader() { stop(); }
  CockpitReader(const CockpitReader&) = delete;
  CockpitReader& operator=(const CockpitReader&) = delete;

  /// Ends a reading under way (its result is dropped) and starts one of the
  /// aircraft whose .acf is `acf`.
  void start(std::filesystem::path acf, CockpitLimits limits = {});
  /// Ends a reading under way, dropping its result; waits for its thread.
  void stop();
  /// The finished reading, once; nothing while it runs or after it was taken.
  std::optional<CockpitRead> take();
  /// Whether a reading was started and not yet taken or stopped.
  bool reading() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;  // guards result_
  std::optional<CockpitRead> result_;
};

}  // namespace brenlow::xplane::cockpit

#endif  // BRENLOW_XPLANE_CORE_COCKPIT_READER_H_
