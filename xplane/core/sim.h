// The simulator as the X-Plane peer sees it: the seam between the peer's core
// and XPLM. The plugin implements it over XPLM, the tests with a fake.

#ifndef BRENLOW_XPLANE_CORE_SIM_H_
#define BRENLOW_XPLANE_CORE_SIM_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brenlow::xplane {

/// The simulator as the peer sees it. The plugin implements it over XPLM; the
/// tests with a fake. Every call is made on the simulator's main thread.
class Sim {
 public:
  /// An XPLM command or dataref handle; nullptr means "absent".
  using Ref = void*;

  /// Dataref type bits (XPLMDataTypeID).
  static constexpr int kTypeInt = 1;
  static constexpr int kTypeFloat = 2;
  static constexpr int kTypeDouble = 4;
  static constexpr int kTypeFloatArray = 8;
  static constexpr int kTypeIntArray = 16;
  static constexpr int kTypeData = 32;

  virtual ~Sim() = default;
  virtual Ref find_command(const char* name) = 0;
  virtual Ref find_dataref(const char* name) = 0;
  virtual void command_once(Ref command) = 0;
  virtual void command_begin(Ref command) = 0;
  virtual void command_end(Ref command) = 0;
  /// Element `index` of an array dataref, or the value of a scalar one when
  /// index < 0, whatever its type (int, float, double, int/float array), as a
  /// double. nullopt when it cannot be read (absent, no such element, a type
  /// it does not have).
  virtual std::optional<double> read(Ref dataref, int index) = 0;
  /// The same, for a dataref whose type bits (`types`, as dataref_types gave
  /// them) the caller already knows: read by those, not looked up again. The
  /// peer resolves a dataref once and reads it many times.
  virtual std::optional<double> read(Ref dataref, int index, int types) = 0;
  /// Writes `value` in the dataref's own type (index < 0: scalar), as
  /// detail::written_as picks it: double, float, int (rounded), or the
  /// element of a float or int array. A value that type cannot hold (not
  /// finite; beyond float's range for a float) is not written.
  virtual void write(Ref dataref, int index, double value) = 0;
  /// How many elements the array dataref holds, by its `types`
  /// (XPLMGetDatavf / XPLMGetDatavi with no buffer); 0 for one that is not an
  /// array or is orphaned.
  virtual int array_size(Ref dataref, int types) = 0;
  /// The dataref's type bits, as XPLMGetDataRefTypes gives them (kTypeInt,
  /// kTypeFloat, ...; several at once), 0 when unknown.
  virtual int dataref_types(Ref dataref) = 0;
  /// False once the dataref is orphaned (XPLMIsDataRefGood: the plugin that
  /// made it has unloaded; reads give 0 and writes do nothing).
  virtual bool is_good(Ref dataref) = 0;
  /// Whether the dataref takes writes (XPLMCanWriteDataRef).
  virtual bool can_write(Ref dataref) = 0;
  /// Seconds on the simulator's steady clock (XPLMGetElapsedTime).
  virtual double now() = 0;
  /// One line for the simulator's log, without prefix or newline: the plugin
  /// adds "brenlow: " and "\n".
  virtual void log(std::string_view line) = 0;

  // The catalogue's sources. The defaults are a simulator without them: no
  // folder to read lists from, no dataref list.

  /// X-Plane's own folder (XPLMGetSystemPath); empty when unknown.
  virtual std::filesystem::path xplane_folder() { return {}; }
  /// What X-Plane 12's list says of one dataref (XPLMGetDataRefInfo). `name`
  /// is X-Plane's own text, valid for the run; empty when not known.
  struct DatarefInfo {
    std::string_view name;
    int types = 0;
    bool writable = false;
  };
  /// Whether X-Plane lists its datarefs (X-Plane 12.04 and later: the three
  /// functions below were found with XPLMFindSymbol). Asked again at each
  /// build of the catalogue; the answer does not change during a run.
  virtual bool has_dataref_list() { return false; }
  /// How many datarefs the list holds (XPLMCountDataRefs). X-Plane never
  /// takes one out during a run: new ones come after the last.
  virtual int count_datarefs() { return 0; }
  /// The refs of the datarefs listed at [offset, offset + count) into `out`
  /// (XPLMGetDataRefsByIndex); nullptr for those it does not give.
  virtual void datarefs_by_index(int offset, int count, Ref* out) {
    for (int i = 0; i < count; ++i) out[i] = nullptr;
    (void)offset;
  }
  virtual DatarefInfo dataref_info(Ref dataref) {
    (void)dataref;
    return {};
  }
  // Learning what the pilot flips: a before-handler on a command, which lets
  // X-Plane and the other handlers have it.

  /// Told of each Begin of a command it watches.
  class CommandObserver {
   public:
    virtual void command_began(std::size_t tag) = 0;

   protected:
    ~CommandObserver() = default;
  };
  /// Who is told of a watched command's Begin, and the tag it is told. The
  /// Sim keeps the pointer from watch_command to unwatch_command: it must
  /// stay put (and alive) in between.
  struct CommandWatch {
    CommandObserver* observer = nullptr;
    std::size_t tag = 0;
  };
  /// Registers a before-handler on `command` (not nullptr) that tells
  /// `watch` of each Begin phase and returns 1 (XPLMRegisterCommandHandler
  /// with inBefore 1 and `watch` as its refcon).
  virtual void watch_command(Ref command, CommandWatch* watch) = 0;
  /// Unregisters it, with the same four arguments.
  virtual void unwatch_command(Ref command, CommandWatch* watch) = 0;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_SIM_H_
