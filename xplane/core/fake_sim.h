// A fake simulator for the peer's tests and fuzz target: commands and
// datarefs that exist by name, a record of every call, a clock the test sets.
// Commands change no dataref: the test sets the values it needs.

#ifndef BRENLOW_XPLANE_CORE_FAKE_SIM_H_
#define BRENLOW_XPLANE_CORE_FAKE_SIM_H_

#include <algorithm>
#include <cmath>
#include <filesystem>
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
  /// A float dataref, or a float array of 16 elements.
  void add_dataref(const std::string& name, bool array, double value = 0) {
    add_typed_dataref(name, array ? kTypeFloatArray : kTypeFloat, array ? 16 : 1, value);
  }
  /// A dataref of the type bits `types` (kTypeInt, kTypeFloat | kTypeDouble,
  /// kTypeIntArray, kTypeData, ...), arrays of `elements` elements. Int
  /// datarefs keep written values rounded; a kTypeData-only one cannot be
  /// read as a number.
  void add_typed_dataref(const std::string& name, int types, std::size_t elements = 1,
                         double value = 0) {
    const auto [it, added] = datarefs_.try_emplace(
        name, Dataref{name, types, std::vector<double>(elements, value)});
    if (added) listed_.push_back(&it->second);
  }
  /// The command or dataref no longer exists (its aircraft unloaded): no
  /// longer found. A ref kept from before stays valid memory, so that a peer
  /// still using one shows in `calls`.
  void remove(const std::string& name) {
    if (auto node = commands_.extract(name)) removed_commands_.push_back(std::move(node));
    if (auto node = datarefs_.extract(name)) removed_datarefs_.push_back(std::move(node));
  }
  /// The array dataref holds `elements` from now on (an aircraft's plugin
  /// sizes it late).
  void resize(const std::string& name, std::size_t elements) {
    datarefs_.at(name).values.resize(elements);
  }
  /// The dataref no longer takes writes (XPLMCanWriteDataRef false).
  void set_read_only(const std::string& name) { datarefs_.at(name).writable = false; }
  /// The plugin that made the dataref has unloaded: it is found, but not
  /// good; it reads 0 and ignores writes. With `orphaned` false, that plugin
  /// is back and the dataref good again, its value kept.
  void orphan(const std::string& name, bool orphaned = true) {
    datarefs_.at(name).good = !orphaned;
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
  /// The most Begins without an End of any one command.
  int most_nested() const {
    int most = 0;
    for (const auto& [name, c] : commands_) most = std::max(most, c.depth);
    return most;
  }

  // What the peer did, one text per call: "once <command>", "begin <command>",
  // "end <command>", "write <dataref>[i] = <value>".
  std::vector<std::string> calls;
  std::vector<std::string> logs;
  double clock = 0;
  bool record_calls = true;
  /// How often is_good was asked (an XPLM call each in X-Plane).
  long good_asked = 0;
  /// How often an array's size was asked.
  long sizes_asked = 0;

  Ref find_command(const char* name) override {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
  }
  Ref find_dataref(const char* name) override {
    auto it = datarefs_.find(name);
    return it == datarefs_.end() ? nullptr : &it->second;
  }
  /// As X-Plane, a command run by the peer goes through the handlers
  /// watching it (their Begin at once and at command_begin).
  void command_once(Ref command) override {
    note("once ", command);
    tell_watchers(command);
  }
  void command_begin(Ref command) override {
    ++as_command(command).depth;
    note("begin ", command);
    tell_watchers(command);
  }
  void command_end(Ref command) override {
    if (--as_command(command).depth < 0) ended_unbegun_ = true;
    note("end ", command);
  }
  std::optional<double> read(Ref dataref, int index) override {
    ++reads;
    Dataref& d = *static_cast<Dataref*>(dataref);
    if (index >= 0 && static_cast<std::size_t>(index) >= d.values.size())
      ++reads_past_end;
    if (!d.fits(index)) return std::nullopt;
    if (!d.good) return 0.0;
    return d.values[static_cast<std::size_t>(index < 0 ? 0 : index)];
  }
  /// Reads nothing unless `types` are the dataref's own: a peer that kept the
  /// wrong ones (or none) shows as a value never reported.
  std::optional<double> read(Ref dataref, int index, int types) override {
    ++reads;
    if (types != static_cast<Dataref*>(dataref)->types) return std::nullopt;
    --reads;  // counted once
    return read(dataref, index);
  }
  /// Records every write that fits the dataref's shape; the value changes
  /// only when the dataref is good and writable.
  void write(Ref dataref, int index, double value) override {
    Dataref& d = *static_cast<Dataref*>(dataref);
    if (!d.fits(index)) return;
    if (d.types & (index < 0 ? kTypeInt : kTypeIntArray)) value = std::round(value);
    if (d.good && d.writable)
      d.values[static_cast<std::size_t>(index < 0 ? 0 : index)] = value;
    if (record_calls) {
      std::string text = "write " + d.name;
      if (index >= 0) text.append("[").append(std::to_string(index)).append("]");
      std::string number = std::to_string(value);
      number.erase(number.find_last_not_of('0') + 1);
      if (number.back() == '.') number.pop_back();
      calls.push_back(text + " = " + number);
    }
  }
  int array_size(Ref dataref, int types) override {
    const Dataref& d = *static_cast<Dataref*>(dataref);
    if (!d.good || types != d.types || !(types & (kTypeIntArray | kTypeFloatArray)))
      return 0;
    ++sizes_asked;
    return static_cast<int>(d.values.size());
  }
  int dataref_types(Ref dataref) override {
    return static_cast<Dataref*>(dataref)->types;
  }
  bool is_good(Ref dataref) override {
    ++good_asked;
    return static_cast<Dataref*>(dataref)->good;
  }
  bool can_write(Ref dataref) override {
    return static_cast<Dataref*>(dataref)->writable;
  }
  double now() override { return clock; }
  void log(std::string_view line) override { logs.emplace_back(line); }

  // X-Plane's folder and its dataref list, as X-Plane 12 has it: every
  // dataref added, in the order added.
  std::filesystem::path folder;
  bool dataref_list = false;
  /// Calls of dataref_info, and the most refs asked of the list in one call.
  long infos_asked = 0;
  std::filesystem::path xplane_folder() override { return folder; }
  bool has_dataref_list() override { return dataref_list; }
  int count_datarefs() override { return static_cast<int>(listed_.size()); }
  void datarefs_by_index(int offset, int count, Ref* out) override {
    for (int i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>(offset + i);
      out[i] = offset + i >= 0 && at < listed_.size() ? listed_[at] : nullptr;
    }
  }
  DatarefInfo dataref_info(Ref dataref) override {
    ++infos_asked;
    const Dataref& d = *static_cast<Dataref*>(dataref);
    return {d.name, d.types, d.writable};
  }
  // Learning's handlers, as X-Plane keeps them: each registration must be
  // undone with the same arguments.
  void watch_command(Ref command, CommandWatch* watch) override {
    ++watch_calls;
    watches_.push_back({command, watch});
  }
  void unwatch_command(Ref command, CommandWatch* watch) override {
    ++watch_calls;
    const auto it = std::find(watches_.begin(), watches_.end(), Watch{command, watch});
    if (it == watches_.end()) {
      unwatched_unknown_ = true;
      return;
    }
    watches_.erase(it);
  }
  /// The pilot flips the switch bound to `name` in the cockpit: its Begin
  /// through the handlers watching it, as X-Plane's own UI runs it.
  void flip(const std::string& name) { tell_watchers(&commands_.at(name)); }
  /// Handlers registered and not yet unregistered.
  std::size_t watching() const { return watches_.size(); }
  /// Whether a handler was unregistered that was not registered (or with
  /// other arguments).
  bool unwatched_unknown() const { return unwatched_unknown_; }
  /// Reads of datarefs, both overloads.
  long reads = 0;
  /// Reads of an array's element past its end (an aircraft plugin's own
  /// array may not check).
  long reads_past_end = 0;
  /// Registrations and unregistrations of learning's handlers.
  long watch_calls = 0;

 private:
  struct Command {
    explicit Command(std::string n) : name(std::move(n)) {}
    std::string name;
    int depth = 0;
  };
  struct Dataref {
    std::string name;
    int types;
    std::vector<double> values;
    bool writable = true;
    bool good = true;

    /// Whether `index` names a number it holds: a scalar (index < 0) of a
    /// dataref with a scalar type, or an element of an array.
    bool fits(int index) const {
      if (index < 0) return (types & (kTypeInt | kTypeFloat | kTypeDouble)) != 0;
      return (types & (kTypeIntArray | kTypeFloatArray)) != 0 &&
             index < static_cast<int>(values.size());
    }
  };

  struct Watch {
    Ref command = nullptr;
    CommandWatch* watch = nullptr;
    bool operator==(const Watch&) const = default;
  };

  static Command& as_command(Ref ref) { return *static_cast<Command*>(ref); }
  void tell_watchers(Ref command) {
    // A handler may unregister handlers: the list is copied first.
    const std::vector<Watch> now = watches_;
    for (const Watch& w : now) {
      if (w.command == command) w.watch->observer->command_began(w.watch->tag);
    }
  }
  void note(const char* what, Ref command) {
    if (record_calls) calls.push_back(what + as_command(command).name);
  }

  std::map<std::string, Command, std::less<>> commands_;
  std::map<std::string, Dataref, std::less<>> datarefs_;
  std::vector<decltype(commands_)::node_type> removed_commands_;
  std::vector<decltype(datarefs_)::node_type> removed_datarefs_;
  std::vector<Dataref*> listed_;  // X-Plane's list: never shortened
  bool ended_unbegun_ = false;
  std::vector<Watch> watches_;
  bool unwatched_unknown_ = false;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_FAKE_SIM_H_
