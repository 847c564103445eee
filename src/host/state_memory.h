// StateMemory: a TouchPortalSink in front of the client that remembers the value each
// state shows, so that all of them can be shown again at once.
//
// Touch Portal advises plugins to send their states again when a device shows
// another page. Every state the plugin declares or updates goes through here:
// the memory keeps the last value the host took for each id (a createState's
// initial value, then each stateUpdate that succeeded) and show_again() sends
// them all. A value the host refused is not remembered, so the state is shown
// again as the host last had it, and the next update of the same value is
// tried again.
//
// Threads: any. One mutex covers the memory and each state line handed to the
// host, so the host receives a state's lines in the order the memory has them,
// and show_again() never sends a value older than one already sent. The hot
// path, an update of a known id, looks the id up and copies the value into the
// storage it already has: it allocates only when a value is longer than any
// before it for that id.

#ifndef BRENLOW_HOST_STATE_MEMORY_H_
#define BRENLOW_HOST_STATE_MEMORY_H_

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "host/touch_portal_sink.h"

namespace brenlow::host {

class StateMemory : public TouchPortalSink {
 public:
  /// Ids remembered at most; the updates of further ids are passed on but not
  /// remembered. The plugin shows 24 states and at most 256 X-Plane values.
  static constexpr std::size_t MAX_STATES = 512;

  /// `host` receives every call and must outlive the memory.
  explicit StateMemory(TouchPortalSink& host) : host_(host) {}
  StateMemory(const StateMemory&) = delete;
  StateMemory& operator=(const StateMemory&) = delete;

  std::error_code createState(std::string_view id, std::string_view desc,
                              std::string_view value,
                              std::string_view parent_group) override;
  /// Passed on; a state the host removed is forgotten, not shown again.
  std::error_code removeState(std::string_view id) override;
  std::error_code stateUpdate(std::string_view id, std::string_view value) override;
  /// Passed on, not remembered.
  std::error_code connectorUpdate(std::string_view connector_id, int value) override;
  /// Passed on, not remembered.
  std::error_code choiceUpdate(std::string_view id, std::span<const std::string> values,
                               std::string_view instance_id) override {
    return host_.choiceUpdate(id, values, instance_id);
  }
  void begin_batch() override { host_.begin_batch(); }
  void end_batch() override { host_.end_batch(); }

  /// True when the host last took `value` for the state `id`.
  bool shows(std::string_view id, std::string_view value) const;

  /// Sends a stateUpdate of every remembered state, in the order they were
  /// first shown, in one batch. Stops at the first failure and returns it.
  /// `*sent` (when given) counts the updates the host took.
  std::error_code show_again(std::size_t* sent = nullptr);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  struct Shown {
    std::string id;
    std::string value;
  };

  void remember_locked(std::string_view id, std::string_view value);

  TouchPortalSink& host_;
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;  // in order of first sight; Guarded by mutex_.
  // id -> its index in shown_. Guarded by mutex_.
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_STATE_MEMORY_H_
