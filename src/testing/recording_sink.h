// RecordingSink: Touch Portal as a TouchPortalSink that records every call
// (kind "createState", "removeState", "stateUpdate", "connectorUpdate" or "choiceUpdate":
// its values joined by '|', its instance as desc), and can be told to fail.

#ifndef BRENLOW_TESTING_RECORDING_SINK_H_
#define BRENLOW_TESTING_RECORDING_SINK_H_

#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "host/touch_portal_sink.h"
#include "testing/call_recorder.h"

namespace brenlow::test {

// Turns each sink call into one text record and hands it to record(), which stores it, adds it to
// the open batch's count and returns the error set by fail_with(), or success. The string views
// are copied, so records outlive the caller's buffers. After hold(), the calling thread blocks
// inside the call until another thread runs release().
class RecordingSink : public host::TouchPortalSink, public CallRecorder {
 public:
  std::error_code createState(std::string_view id, std::string_view desc,
                              std::string_view value,
                              std::string_view parent_group) override {
    // Call takes the value before the description, the reverse of this method's parameters.
    return record({"createState", std::string(id), std::string(value), std::string(desc),
                   std::string(parent_group)});
  }
  std::error_code removeState(std::string_view id) override {
    return record({"removeState", std::string(id), ""});
  }
  std::error_code stateUpdate(std::string_view id, std::string_view value) override {
    return record({"stateUpdate", std::string(id), std::string(value)});
  }
  std::error_code connectorUpdate(std::string_view connector_id, int value) override {
    return record({"connectorUpdate", std::string(connector_id), std::to_string(value)});
  }
  std::error_code choiceUpdate(std::string_view id, std::span<const std::string> values,
                               std::string_view instance_id) override {
    std::string joined;
    // {"a", "b"} is recorded as "a|b", an empty list as "".
    for (const auto& value : values) joined += (joined.empty() ? "" : "|") + value;
    return record({"choiceUpdate", std::string(id), joined, std::string(instance_id)});
  }
  // A batch without calls still leaves a 0 in batch_sizes().
  void begin_batch() override { open_batch(); }
  void end_batch() override { close_batch(); }
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_RECORDING_SINK_H_
