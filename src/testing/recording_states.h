// RecordingStates: the simulator link's StateSink that records every call, in
// the link's own terms, and can be told to fail. Kinds: "show_component"
// (id: the component), "declare_xp_value" and "show_xp_value" (id: the
// name), "move_flaps_slider" (id empty), "move_xp_slider" (id: the slider),
// "show_xplane_fact" (id: "connected", "aircraft", "profile" or "problems");
// the value is the text or the position.

#ifndef BRENLOW_TESTING_RECORDING_STATES_H_
#define BRENLOW_TESTING_RECORDING_STATES_H_

#include <string>
#include <string_view>
#include <system_error>

#include "state_sink.h"
#include "testing/call_recorder.h"

namespace brenlow::test {

class RecordingStates : public StateSink, public CallRecorder {
 public:
  std::error_code show_component(std::string_view component,
                                 std::string_view text) override {
    return record({"show_component", std::string(component), std::string(text)});
  }
  std::error_code declare_xp_value(std::string_view name,
                                   std::string_view text) override {
    return record({"declare_xp_value", std::string(name), std::string(text)});
  }
  std::error_code show_xp_value(std::string_view name, std::string_view text) override {
    return record({"show_xp_value", std::string(name), std::string(text)});
  }
  std::error_code move_flaps_slider(int position) override {
    return record({"move_flaps_slider", "", std::to_string(position)});
  }
  std::error_code move_xp_slider(std::string_view slider, int position) override {
    return record({"move_xp_slider", std::string(slider), std::to_string(position)});
  }
  std::error_code show_xplane_fact(XplaneFact fact, std::string_view text) override {
    static constexpr const char* names[] = {"connected", "aircraft", "profile",
                                            "problems"};
    return record({"show_xplane_fact", names[static_cast<int>(fact)], std::string(text)});
  }
  void begin_batch() override { open_batch(); }
  void end_batch() override { close_batch(); }
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_RECORDING_STATES_H_
