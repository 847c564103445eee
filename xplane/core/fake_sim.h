// A fake simulator for the peer's tests and fuzz target: commands and
// datarefs that exist by name, a record of every call, a clock the test sets.
// Commands change no dataref: the test sets the values it needs.

#ifndef BRENLOW_XPLANE_CORE_FAKE_SIM_H_
#define BRENLOW_XPLANE_CORE_FAKE_SIM_H_

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/mapping.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane {

class FakeSim : public Sim {
 public:
  /// Stock X-Plane as the built-in table sees it: every command and dataref
  /// the table names exists (arrays of 16 elements, all 0), minus `absent`.
  static FakeSim stock(const std::vector<std::string>& absent = {}) {
    FakeSim sim;
    const Mapping m = builtin_mapping();
    for (const auto& row : m.commands) {
      for (const Action& a : row) {
        if (!a.command.empty()) sim.add_command(a.command);
        if (!a.dataref.name.empty())
          sim.add_dataref(a.dataref.name, a.dataref.index >= 0);
      }
    }
    for (const ComponentRow& row : m.components) {
      for (const DatarefName& d : row.read) sim.add_dataref(d.name, d.index >= 0);
    }
    for (const auto& name : absent) {
      sim.commands_.erase(name);
      sim.datarefs_.erase(name);
    }
    return sim;
  }

  void add_command(const std::string& name) { commands_.try_emplace(name, name); }
  void add_dataref(const std::string& name, bool array, double value = 0) {
    datarefs_.try_emplace(
        name, Dataref{name, array, std::vector<double>(array ? 16 : 1, value)});
  }

  /// The value of an existing dataref ("name" or "name[i]"); throws
  /// std::out_of_range for one that does not exist.
  double& value(std::string_view text) {
    auto d = parse_dataref_name(text);
    if (!d) throw std::out_of_range("not a dataref name: " + std::string(text));
    Dataref& ref = datarefs_.at(d->name);
    return ref.values.at(static_cast<std::size_t>(d->index < 0 ? 0 : d->index));
  }

  /// Begins minus ends of `command`.
  int depth(const std::string& name) const { return commands_.at(name).depth; }
  /// Whether any command was ended more often than begun.
  bool ended_unbegun() const { return ended_unbegun_; }
  /// Begins minus ends over all commands.
  int held() const {
    int sum = 0;
    for (const auto& [name, c] : commands_) sum += c.depth;
    return sum;
  }
  bool any_held() const { return held() != 0; }

  // What the peer did, one text per call: "once <command>", "begin <command>",
  // "end <command>", "write <dataref>[i] = <value>".
  std::vector<std::string> calls;
  std::vector<std::string> logs;
  double clock = 0;
  bool record_calls = true;

  Ref find_command(const char* name) override {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
  }
  Ref find_dataref(const char* name) override {
    auto it = datarefs_.find(name);
    return it == datarefs_.end() ? nullptr : &it->second;
  }
  void command_once(Ref command) override { note("once ", command); }
  void command_begin(Ref command) override {
    ++as_command(command).depth;
    note("begin ", command);
  }
  void command_end(Ref command) override {
    if (--as_command(command).depth < 0) ended_unbegun_ = true;
    note("end ", command);
  }
  std::optional<double> read(Ref dataref, int index) override {
    Dataref& d = *static_cast<Dataref*>(dataref);
    if (d.array != (index >= 0)) return std::nullopt;
    if (index >= static_cast<int>(d.values.size())) return std::nullopt;
    return d.values[static_cast<std::size_t>(index < 0 ? 0 : index)];
  }
  void write(Ref dataref, int index, double value) override {
    Dataref& d = *static_cast<Dataref*>(dataref);
    if (d.array != (index >= 0) || index >= static_cast<int>(d.values.size())) return;
    d.values[static_cast<std::size_t>(index < 0 ? 0 : index)] = value;
    if (record_calls) {
      std::string text = "write " + d.name;
      if (index >= 0) text += "[" + std::to_string(index) + "]";
      std::string number = std::to_string(value);
      number.erase(number.find_last_not_of('0') + 1);
      if (number.back() == '.') number.pop_back();
      calls.push_back(text + " = " + number);
    }
  }
  int dataref_types(Ref dataref) override {
    return static_cast<Dataref*>(dataref)->array ? kTypeFloatArray : kTypeFloat;
  }
  bool is_good(Ref) override { return true; }
  bool can_write(Ref) override { return true; }
  double now() override { return clock; }
  void log(std::string_view line) override { logs.emplace_back(line); }

 private:
  struct Command {
    explicit Command(std::string n) : name(std::move(n)) {}
    std::string name;
    int depth = 0;
  };
  struct Dataref {
    std::string name;
    bool array;
    std::vector<double> values;
  };

  static Command& as_command(Ref ref) { return *static_cast<Command*>(ref); }
  void note(const char* what, Ref command) {
    if (record_calls) calls.push_back(what + as_command(command).name);
  }

  std::map<std::string, Command, std::less<>> commands_;
  std::map<std::string, Dataref, std::less<>> datarefs_;
  bool ended_unbegun_ = false;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_FAKE_SIM_H_
