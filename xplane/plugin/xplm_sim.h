// XplmSim: the peer's Sim over XPLM, the one place the peer's calls become
// X-Plane's. Every call on X-Plane's main thread.

#ifndef BRENLOW_XPLANE_PLUGIN_XPLM_SIM_H_
#define BRENLOW_XPLANE_PLUGIN_XPLM_SIM_H_

#include <optional>
#include <string_view>

#include "xplane/core/sim.h"
#include "xplane/plugin/xplm.h"

namespace brenlow::xplane {

/// Reads and writes by the dataref's own types (XPLMGetDataRefTypes), array
/// elements one at a time with an explicit offset, so that an array's size is
/// never assumed (X-Plane 11's engine arrays hold 8, 12's 16). A nullptr
/// handle is never passed on to XPLM.
class XplmSim : public Sim {
 public:
  Ref find_command(const char* name) override;
  Ref find_dataref(const char* name) override;
  void command_once(Ref command) override;
  void command_begin(Ref command) override;
  void command_end(Ref command) override;
  /// Scalars as double, float or int, in that order of preference; elements
  /// of float arrays before int arrays.
  std::optional<double> read(Ref dataref, int index) override;
  /// As above by `types`: one XPLM call per read.
  std::optional<double> read(Ref dataref, int index, int types) override;
  /// A scalar as double, else float, else int (a dataref that offers float
  /// and double reads back as double what was written); an element of a
  /// float array, else of an int array (element 0 when `index` < 0 and the
  /// dataref has no scalar type). An int is rounded and clamped to int's
  /// range. A value that is not finite, a float beyond float's range and a
  /// byte dataref are not written.
  void write(Ref dataref, int index, double value) override;
  int array_size(Ref dataref, int types) override;
  int dataref_types(Ref dataref) override;
  bool is_good(Ref dataref) override;
  bool can_write(Ref dataref) override;
  /// The flight loop's own clock: the sum of what advance() was given. Not
  /// XPLMGetElapsedTime, a float: after 12 days of uptime its step is
  /// 0.125 s, too coarse for a hold's 0.3 s.
  double now() override;
  /// The flight loop ran `seconds` after its last call (its
  /// inElapsedSinceLastCall; it runs on while X-Plane is paused, as X-Plane's
  /// elapsed time does). A value that is negative or not finite is ignored.
  void advance(double seconds);
  /// Log.txt gets "brenlow: " + line + "\n", control characters in `line`
  /// shown as '?' so that one call stays one line.
  void log(std::string_view line) override;
  /// XPLMRegisterCommandHandler / XPLMUnregisterCommandHandler with one
  /// handler of its own, inBefore 1 and `watch` as the refcon.
  void watch_command(Ref command, CommandWatch* watch) override;
  void unwatch_command(Ref command, CommandWatch* watch) override;

  /// XPLMGetSystemPath, as a path (UTF-8 with native paths on).
  std::filesystem::path xplane_folder() override;
  /// X-Plane 12's dataref list, its three functions looked up once with
  /// XPLMFindSymbol (never imported); none of them is called unless all
  /// three are there.
  bool has_dataref_list() override;
  int count_datarefs() override;
  void datarefs_by_index(int offset, int count, Ref* out) override;
  DatarefInfo dataref_info(Ref dataref) override;

 private:
  double clock_ = 0;
  bool symbols_looked_up_ = false;
  XPLMCountDataRefs_f count_datarefs_ = nullptr;
  XPLMGetDataRefsByIndex_f datarefs_by_index_ = nullptr;
  XPLMGetDataRefInfo_f dataref_info_ = nullptr;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_PLUGIN_XPLM_SIM_H_
