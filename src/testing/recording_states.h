// RecordingStates: the simulator link's StateSink that records every call, in
// the link's own terms, and can be told to fail. Kinds: "show_component"
// (id: the component), "declare_xp_value" and "show_xp_value" (id: the
// name), "move_flaps_slider" (id empty), "move_xp_slider" (id: the slider),
// "show_xplane_fact" (id: "connected", "aircraft", "profile", "problems" or
// "last_problem"),
// "show_groups" (id: "commands" or "datarefs"), "show_names" (id: the list,
// desc: the instance), "show_learn_fact" (id: "learning", "command",
// "dataref" or "value"); the value is the text or the position, a list's
// entries joined by '|'.

#ifndef BRENLOW_TESTING_RECORDING_STATES_H_
#define BRENLOW_TESTING_RECORDING_STATES_H_

#include <span>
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
                                            "problems", "last_problem"};
    return record({"show_xplane_fact", names[static_cast<int>(fact)], std::string(text)});
  }
  std::error_code show_groups(NameKind kind,
                              std::span<const std::string> groups) override {
    return record({"show_groups", kind == NameKind::kCommands ? "commands" : "datarefs",
                   joined(groups)});
  }
  std::error_code show_names(const NameListTarget& target,
                             std::span<const std::string> names) override {
    return record({"show_names", target.list, joined(names), target.instance});
  }
  std::error_code show_learn_fact(LearnFact fact, std::string_view text) override {
    static constexpr const char* names[] = {"learning", "command", "dataref", "value"};
    return record({"show_learn_fact", names[static_cast<int>(fact)], std::string(text)});
  }
  static std::string joined(std::span<const std::string> values) {
    std::string out;
    for (const auto& value : values) out += (out.empty() ? "" : "|") + value;
    return out;
  }
  void begin_batch() override { open_batch(); }
  void end_batch() override { close_batch(); }
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_RECORDING_STATES_H_
