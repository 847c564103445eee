// XplmSim.

#include "xplane/plugin/xplm_sim.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "xplane/core/lookup.h"
#include "xplane/plugin/utf8_path.h"
#include "xplane/plugin/xplm.h"

namespace brenlow::xplane {
namespace {

// Clamps before rounding, so a value outside int's range saturates instead of overflowing: 3e9
// becomes 2147483647. Halves round away from zero, 2.5 to 3 and -2.5 to -3. NaN would pass through
// the clamp, so callers must rule it out first.
int to_int(double value) {
  return static_cast<int>(
      std::lround(std::clamp(value, double{INT_MIN}, double{INT_MAX})));
}

// Learning's before-handler: tells its watch of each Begin, and lets X-Plane
// and the other handlers have the command. Nothing may escape into X-Plane.
int watch_handler(XPLMCommandRef, XPLMCommandPhase phase, void* refcon) {
  // The Continue and End phases are ignored, so a command held down is reported once.
  if (phase == xplm_CommandBegin && refcon != nullptr) {
    try {
      const auto* watch = static_cast<const Sim::CommandWatch*>(refcon);
      watch->observer->command_began(watch->tag);
    } catch (...) {
    }
  }
  // 1 lets the command go on; 0 from a before-handler would swallow it.
  return 1;
}

}  // namespace

Sim::Ref XplmSim::find_command(const char* name) { return XPLMFindCommand(name); }

Sim::Ref XplmSim::find_dataref(const char* name) { return XPLMFindDataRef(name); }

void XplmSim::command_once(Ref command) {
  if (command != nullptr) XPLMCommandOnce(command);
}

void XplmSim::command_begin(Ref command) {
  // XPLM needs each begin matched by a command_end() on the same command, and nothing here keeps
  // that count.
  if (command != nullptr) XPLMCommandBegin(command);
}

void XplmSim::command_end(Ref command) {
  if (command != nullptr) XPLMCommandEnd(command);
}

// Asks XPLM for the types on every call; a caller that already holds them saves that call with the
// overload below.
std::optional<double> XplmSim::read(Ref dataref, int index) {
  if (dataref == nullptr) return std::nullopt;
  return read(dataref, index, XPLMGetDataRefTypes(dataref));
}

// A negative index asks for the scalar, any other for an array element, and neither falls back to
// the other. With float and double both set in `types`, index -1 reads the double; index 8 of an
// 8-element array copies nothing and gives nullopt.
std::optional<double> XplmSim::read(Ref dataref, int index, int types) {
  if (dataref == nullptr) return std::nullopt;
  if (index < 0) {
    if ((types & xplmType_Double) != 0) return XPLMGetDatad(dataref);
    if ((types & xplmType_Float) != 0) return XPLMGetDataf(dataref);
    if ((types & xplmType_Int) != 0) return XPLMGetDatai(dataref);
    return std::nullopt;
  }
  // Returns how many it copied: 0 past the array's end.
  if ((types & xplmType_FloatArray) != 0) {
    float value = 0;
    if (XPLMGetDatavf(dataref, &value, index, 1) == 1) return value;
    return std::nullopt;
  }
  if ((types & xplmType_IntArray) != 0) {
    int value = 0;
    if (XPLMGetDatavi(dataref, &value, index, 1) == 1) return value;
  }
  return std::nullopt;
}

void XplmSim::write(Ref dataref, int index, double value) {
  if (dataref == nullptr) return;
  // The form is chosen once, so the range check and the switch below judge the value by the same
  // type.
  const detail::WriteType type = detail::written_as(XPLMGetDataRefTypes(dataref), index);
  // Not finite, or a float beyond float's range (undefined to convert).
  if (!detail::fits(type, value)) return;
  // An array named without an index: its first element.
  const int offset = index < 0 ? 0 : index;
  switch (type) {
    case detail::WriteType::kNone: break;
    case detail::WriteType::kDouble: XPLMSetDatad(dataref, value); break;
    case detail::WriteType::kFloat:
      XPLMSetDataf(dataref, static_cast<float>(value));
      break;
    case detail::WriteType::kInt: XPLMSetDatai(dataref, to_int(value)); break;
    case detail::WriteType::kFloatArray: {
      float element = static_cast<float>(value);
      XPLMSetDatavf(dataref, &element, offset, 1);
      break;
    }
    case detail::WriteType::kIntArray: {
      int element = to_int(value);
      XPLMSetDatavi(dataref, &element, offset, 1);
      break;
    }
  }
}

// Tests float before int arrays, as read() does, so the size belongs to the array that read()
// would index. A dataref with no such array gives 0.
int XplmSim::array_size(Ref dataref, int types) {
  if (dataref == nullptr) return 0;
  // No buffer: the size.
  if ((types & xplmType_FloatArray) != 0) return XPLMGetDatavf(dataref, nullptr, 0, 0);
  if ((types & xplmType_IntArray) != 0) return XPLMGetDatavi(dataref, nullptr, 0, 0);
  return 0;
}

int XplmSim::dataref_types(Ref dataref) {
  return dataref == nullptr ? 0 : XPLMGetDataRefTypes(dataref);
}

bool XplmSim::is_good(Ref dataref) {
  return dataref != nullptr && XPLMIsDataRefGood(dataref) != 0;
}

bool XplmSim::can_write(Ref dataref) {
  return dataref != nullptr && XPLMCanWriteDataRef(dataref) != 0;
}

double XplmSim::now() { return clock_; }

void XplmSim::advance(double seconds) {
  // Keeps the clock from running backwards. A single NaN or infinity added to the sum would never
  // leave it.
  if (std::isfinite(seconds) && seconds > 0) clock_ += seconds;
}

void XplmSim::log(std::string_view line) {
  std::string text = "brenlow: ";
  text.reserve(text.size() + line.size() + 1);
  // Without the cast, bytes of 0x80 and up are negative where char is signed, so 0xC3 would be -61
  // and UTF-8 text would turn into '?'. An embedded NUL is replaced too, so c_str() below doesn't
  // end the line early.
  for (const char c : line) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  text += '\n';
  XPLMDebugString(text.c_str());
}

std::filesystem::path XplmSim::xplane_folder() {
  // At least 512 bytes; more for X-Plane's that write longer paths.
  char path[2048] = {};
  XPLMGetSystemPath(path);
  path[sizeof path - 1] = '\0';
  return path_from_utf8(path);
}

bool XplmSim::has_dataref_list() {
  if (!symbols_looked_up_) {
    // Set before the lookups and whatever they find, so an X-Plane without these functions is
    // asked only once.
    symbols_looked_up_ = true;
    count_datarefs_ =
        reinterpret_cast<XPLMCountDataRefs_f>(XPLMFindSymbol("XPLMCountDataRefs"));
    datarefs_by_index_ = reinterpret_cast<XPLMGetDataRefsByIndex_f>(
        XPLMFindSymbol("XPLMGetDataRefsByIndex"));
    dataref_info_ =
        reinterpret_cast<XPLMGetDataRefInfo_f>(XPLMFindSymbol("XPLMGetDataRefInfo"));
  }
  return count_datarefs_ != nullptr && datarefs_by_index_ != nullptr &&
         dataref_info_ != nullptr;
}

int XplmSim::count_datarefs() { return has_dataref_list() ? count_datarefs_() : 0; }

void XplmSim::datarefs_by_index(int offset, int count, Ref* out) {
  // Cleared first, so entries that XPLM doesn't fill, or all of them when there is no list, read
  // as nullptr. `out` must have room for `count` handles.
  for (int i = 0; i < count; ++i) out[i] = nullptr;
  if (has_dataref_list() && count > 0) datarefs_by_index_(offset, count, out);
}

Sim::DatarefInfo XplmSim::dataref_info(Ref dataref) {
  if (dataref == nullptr || !has_dataref_list()) return {};
  XPLMDataRefInfo_t info{};
  // XPLM reads structSize to learn how much of the struct it may fill, so it must be set before
  // the call.
  info.structSize = sizeof info;
  dataref_info_(dataref, &info);
  DatarefInfo result;
  if (info.name != nullptr) result.name = info.name;
  result.types = info.type;
  result.writable = info.writable != 0;
  return result;
}

void XplmSim::watch_command(Ref command, CommandWatch* watch) {
  // XPLM keeps the bare `watch` pointer and hands it to watch_handler, so it must stay alive until
  // unwatch_command().
  if (command != nullptr) XPLMRegisterCommandHandler(command, watch_handler, 1, watch);
}

void XplmSim::unwatch_command(Ref command, CommandWatch* watch) {
  // XPLM finds the registration by handler, before flag and refcon together, so `watch` must be
  // the same pointer that was registered.
  if (command != nullptr) XPLMUnregisterCommandHandler(command, watch_handler, 1, watch);
}

}  // namespace brenlow::xplane
