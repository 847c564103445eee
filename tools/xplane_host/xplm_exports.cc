// The XPLM functions, exported from brenlow-xplane-host for the plugin file it
// loads (the plugin leaves them undefined; the dynamic loader finds them in
// the executable, which is linked with ENABLE_EXPORTS). Each one is counted
// and checked (FakeXplane::admit), then answered by FakeXplane::current().

#define BRENLOW_XPLM_DEFINE
#include "xplane/plugin/xplm.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "tools/xplane_host/fake_xplane.h"

using brenlow::xplane_host::FakeXplane;

namespace {

// Gives the loaded plugin its XPLM functions and turns each call into one on the current
// FakeXplane. Every exported function goes through host first, which has the call admitted under
// its name and returns the fake, or null when none is current. Without a fake, functions with a
// result give a neutral one such as 0, -1 or nullptr, and the others do nothing. Numeric arrays
// share two templates that carry their elements as doubles. The cleanup flag is true for the calls
// that destroy, remove or unregister something, and for XPLMFindPluginsMenu.
FakeXplane* host(const char* function, bool cleanup = false) {
  FakeXplane* x = FakeXplane::current();
  if (x != nullptr) x->admit(function, cleanup);
  return x;
}

// An array read's or write's elements as doubles: on the stack for the few
// the plugin passes (one at a time), so that X-Plane's answers add no heap
// allocation to the plugin's flight loop (a benchmark counts them).
class Elements {
 public:
  // A count of 16 stays in the fixed array, while 17 sizes the vector to 17. The comparison is
  // made in int, so a negative count also stays with the fixed array and is never turned into a
  // huge unsigned size.
  explicit Elements(int count) {
    if (count > static_cast<int>(small_.size()))
      large_.resize(static_cast<std::size_t>(count));
  }
  // An empty large_ is the sign that small_ is in use. The pointer is good only as long as this
  // object lives.
  double* data() { return large_.empty() ? small_.data() : large_.data(); }

 private:
  std::array<double, 16> small_{};
  std::vector<double> large_;
};

// Reads an array dataref into doubles, then converts each element to the caller's type. Every int
// and float fits a double exactly, so the detour loses nothing. The function argument is the
// exported name, used for admission and passed on to the fake with the request.
template <typename T>
int get_array(XPLMDataRef ref, T* out, int offset, int max, int type,
              const char* function) {
  FakeXplane* x = host(function);
  if (x == nullptr) return 0;
  // In the XPLM API a null output pointer asks for the array's size, so no buffer is made and the
  // fake's count is returned as it is.
  if (out == nullptr) return x->get_array(ref, type, nullptr, offset, max, function);
  Elements values(max);
  const int n = x->get_array(ref, type, values.data(), offset, max, function);
  // Only the n elements reported are copied. With max 8 and n 3, out[0] to out[2] change and the
  // rest of the caller's array is left alone; the offset counts in the dataref, not in out.
  for (int i = 0; i < n; ++i) out[i] = static_cast<T>(values.data()[i]);
  return n;
}

// Widens the caller's values to double and hands them on in one call. The values are packed from
// the start: writing one element at offset 3 takes in[0], not in[3].
template <typename T>
void set_array(XPLMDataRef ref, const T* in, int offset, int count, int type,
               const char* function) {
  FakeXplane* x = host(function);
  // This test follows host, so a call with nothing to write is still admitted under its name. It
  // must precede the copy, which would read through in.
  if (x == nullptr || in == nullptr || count <= 0) return;
  Elements values(count);
  std::copy(in, in + count, values.data());
  x->set_array(ref, type, values.data(), offset, count, function);
}

}  // namespace

XPLM_API void XPLMDebugString(const char* inString) {
  if (FakeXplane* x = host("XPLMDebugString")) x->debug_string(inString);
}

XPLM_API XPLMDataRef XPLMFindDataRef(const char* inDataRefName) {
  FakeXplane* x = host("XPLMFindDataRef");
  return x == nullptr ? nullptr : x->find_dataref(inDataRefName);
}

XPLM_API XPLMDataTypeID XPLMGetDataRefTypes(XPLMDataRef inDataRef) {
  FakeXplane* x = host("XPLMGetDataRefTypes");
  // xplmType_Unknown has no type bit set, so a plugin testing for any type finds none.
  return x == nullptr ? xplmType_Unknown : x->dataref_types(inDataRef);
}

XPLM_API int XPLMIsDataRefGood(XPLMDataRef inDataRef) {
  FakeXplane* x = host("XPLMIsDataRefGood");
  return x == nullptr ? 0 : x->is_good(inDataRef);
}

XPLM_API int XPLMCanWriteDataRef(XPLMDataRef inDataRef) {
  FakeXplane* x = host("XPLMCanWriteDataRef");
  return x == nullptr ? 0 : x->can_write(inDataRef);
}

XPLM_API int XPLMGetDatai(XPLMDataRef inDataRef) {
  FakeXplane* x = host("XPLMGetDatai");
  // Scalars of all three types travel as double through get_scalar, and the type constant tells
  // the fake which getter was called. The cast back is exact for any value that came from an int.
  return x == nullptr
             ? 0
             : static_cast<int>(x->get_scalar(inDataRef, xplmType_Int, "XPLMGetDatai"));
}

XPLM_API float XPLMGetDataf(XPLMDataRef inDataRef) {
  FakeXplane* x = host("XPLMGetDataf");
  return x == nullptr ? 0.0f
                      : static_cast<float>(
                            x->get_scalar(inDataRef, xplmType_Float, "XPLMGetDataf"));
}

XPLM_API double XPLMGetDatad(XPLMDataRef inDataRef) {
  FakeXplane* x = host("XPLMGetDatad");
  return x == nullptr ? 0.0 : x->get_scalar(inDataRef, xplmType_Double, "XPLMGetDatad");
}

XPLM_API int XPLMGetDatavi(XPLMDataRef inDataRef, int* outValues, int inOffset,
                           int inMax) {
  // The element type is deduced from the pointer, while the constant tells the fake which kind of
  // array was asked for. The two must agree, so change them together.
  return get_array(inDataRef, outValues, inOffset, inMax, xplmType_IntArray,
                   "XPLMGetDatavi");
}

XPLM_API int XPLMGetDatavf(XPLMDataRef inDataRef, float* outValues, int inOffset,
                           int inMax) {
  return get_array(inDataRef, outValues, inOffset, inMax, xplmType_FloatArray,
                   "XPLMGetDatavf");
}

XPLM_API void XPLMSetDatai(XPLMDataRef inDataRef, int inValue) {
  // The int widens to double without loss, and the constant keeps the request recognisable as an
  // int write.
  if (FakeXplane* x = host("XPLMSetDatai"))
    x->set_scalar(inDataRef, xplmType_Int, inValue, "XPLMSetDatai");
}

XPLM_API void XPLMSetDataf(XPLMDataRef inDataRef, float inValue) {
  if (FakeXplane* x = host("XPLMSetDataf"))
    x->set_scalar(inDataRef, xplmType_Float, inValue, "XPLMSetDataf");
}

XPLM_API void XPLMSetDatad(XPLMDataRef inDataRef, double inValue) {
  if (FakeXplane* x = host("XPLMSetDatad"))
    x->set_scalar(inDataRef, xplmType_Double, inValue, "XPLMSetDatad");
}

XPLM_API void XPLMSetDatavi(XPLMDataRef inDataRef, int* inValues, int inOffset,
                            int inCount) {
  // XPLM declares the input pointer as non-const, but set_array takes it as const and only reads
  // from it.
  set_array(inDataRef, inValues, inOffset, inCount, xplmType_IntArray, "XPLMSetDatavi");
}

XPLM_API void XPLMSetDatavf(XPLMDataRef inDataRef, float* inValues, int inOffset,
                            int inCount) {
  set_array(inDataRef, inValues, inOffset, inCount, xplmType_FloatArray, "XPLMSetDatavf");
}

XPLM_API XPLMCommandRef XPLMFindCommand(const char* inName) {
  FakeXplane* x = host("XPLMFindCommand");
  return x == nullptr ? nullptr : x->find_command(inName);
}

XPLM_API void XPLMCommandOnce(XPLMCommandRef inCommand) {
  if (FakeXplane* x = host("XPLMCommandOnce")) x->command_once(inCommand);
}

XPLM_API void XPLMCommandBegin(XPLMCommandRef inCommand) {
  if (FakeXplane* x = host("XPLMCommandBegin")) x->command_begin(inCommand);
}

XPLM_API void XPLMCommandEnd(XPLMCommandRef inCommand) {
  if (FakeXplane* x = host("XPLMCommandEnd")) x->command_end(inCommand);
}

XPLM_API XPLMFlightLoopID XPLMCreateFlightLoop(XPLMCreateFlightLoop_t* inParams) {
  FakeXplane* x = host("XPLMCreateFlightLoop");
  // A null ID is the answer without a fake, so a plugin gets no handle that it could schedule.
  return x == nullptr ? nullptr : x->create_flight_loop(inParams);
}

XPLM_API void XPLMDestroyFlightLoop(XPLMFlightLoopID inFlightLoopID) {
  // Passing true marks the call as cleanup for admit, since destroying a loop belongs to a
  // plugin's teardown.
  if (FakeXplane* x = host("XPLMDestroyFlightLoop", true))
    x->destroy_flight_loop(inFlightLoopID);
}

XPLM_API void XPLMScheduleFlightLoop(XPLMFlightLoopID inFlightLoopID, float inInterval,
                                     int inRelativeToNow) {
  if (FakeXplane* x = host("XPLMScheduleFlightLoop"))
    x->schedule_flight_loop(inFlightLoopID, inInterval, inRelativeToNow);
}

XPLM_API void XPLMRegisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop,
                                             float inInterval, void* inRefcon) {
  // Loops of this older kind have no ID. Callback and refcon together identify one, so the
  // unregister call has to repeat the same pair.
  if (FakeXplane* x = host("XPLMRegisterFlightLoopCallback"))
    x->register_flight_loop(inFlightLoop, inInterval, inRefcon);
}

XPLM_API void XPLMUnregisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop,
                                               void* inRefcon) {
  if (FakeXplane* x = host("XPLMUnregisterFlightLoopCallback", true))
    x->unregister_flight_loop(inFlightLoop, inRefcon);
}

XPLM_API float XPLMGetElapsedTime(void) {
  FakeXplane* x = host("XPLMGetElapsedTime");
  return x == nullptr ? 0.0f : x->elapsed_time();
}

XPLM_API void XPLMGetSystemPath(char* outSystemPath) {
  if (FakeXplane* x = host("XPLMGetSystemPath")) x->system_path(outSystemPath);
}

XPLM_API XPLMPluginID XPLMGetMyID(void) {
  FakeXplane* x = host("XPLMGetMyID");
  // -1 is XPLM's value for no plugin, whereas 0 could be taken for a real ID.
  return x == nullptr ? -1 : x->my_id();
}

XPLM_API void XPLMGetPluginInfo(XPLMPluginID inPlugin, char* outName, char* outFilePath,
                                char* outSignature, char* outDescription) {
  // XPLM lets a caller pass null for the texts it does not want, so the four pointers go on
  // unchanged and are not used here.
  if (FakeXplane* x = host("XPLMGetPluginInfo"))
    x->plugin_info(inPlugin, outName, outFilePath, outSignature, outDescription);
}

XPLM_API void XPLMGetVersions(int* outXPlaneVersion, int* outXPLMVersion,
                              int* outHostID) {
  if (FakeXplane* x = host("XPLMGetVersions"))
    x->versions(outXPlaneVersion, outXPLMVersion, outHostID);
}

XPLM_API int XPLMHasFeature(const char* inFeature) {
  FakeXplane* x = host("XPLMHasFeature");
  return x == nullptr ? 0 : x->has_feature(inFeature);
}

XPLM_API void XPLMEnableFeature(const char* inFeature, int inEnable) {
  if (FakeXplane* x = host("XPLMEnableFeature")) x->enable_feature(inFeature, inEnable);
}

XPLM_API int XPLMGetDatab(XPLMDataRef inDataRef, void* outValue, int inOffset,
                          int inMaxBytes) {
  FakeXplane* x = host("XPLMGetDatab");
  // Bytes need no conversion, so the caller's buffer goes straight to the fake without the
  // Elements copy that the numeric arrays take.
  return x == nullptr ? 0 : x->get_bytes(inDataRef, outValue, inOffset, inMaxBytes);
}

XPLM_API XPLMCommandRef XPLMCreateCommand(const char* inName, const char* inDescription) {
  FakeXplane* x = host("XPLMCreateCommand");
  return x == nullptr ? nullptr : x->create_command(inName, inDescription);
}

XPLM_API void XPLMRegisterCommandHandler(XPLMCommandRef inComand,
                                         XPLMCommandCallback_f inHandler, int inBefore,
                                         void* inRefcon) {
  if (FakeXplane* x = host("XPLMRegisterCommandHandler"))
    x->register_command_handler(inComand, inHandler, inBefore, inRefcon);
}

XPLM_API void XPLMUnregisterCommandHandler(XPLMCommandRef inComand,
                                           XPLMCommandCallback_f inHandler, int inBefore,
                                           void* inRefcon) {
  // All four values are passed on because a handler is identified by the whole set, not by the
  // command alone.
  if (FakeXplane* x = host("XPLMUnregisterCommandHandler", true))
    x->unregister_command_handler(inComand, inHandler, inBefore, inRefcon);
}

XPLM_API void XPLMGetNthAircraftModel(int inIndex, char* outFileName, char* outPath) {
  if (FakeXplane* x = host("XPLMGetNthAircraftModel"))
    x->nth_aircraft_model(inIndex, outFileName, outPath);
}

XPLM_API XPLMMenuID XPLMFindPluginsMenu(void) {
  // Marked as cleanup although it only looks a menu up: a plugin needs this handle to remove its
  // own item, as the rude plugin does in Stop.
  FakeXplane* x = host("XPLMFindPluginsMenu", true);
  return x == nullptr ? nullptr : x->plugins_menu();
}

XPLM_API XPLMMenuID XPLMCreateMenu(const char* inName, XPLMMenuID inParentMenu,
                                   int inParentItem, XPLMMenuHandler_f inHandler,
                                   void* inMenuRef) {
  FakeXplane* x = host("XPLMCreateMenu");
  return x == nullptr
             ? nullptr
             : x->create_menu(inName, inParentMenu, inParentItem, inHandler, inMenuRef);
}

XPLM_API int XPLMAppendMenuItem(XPLMMenuID inMenu, const char* inItemName,
                                void* inItemRef, int) {
  // The unnamed last parameter is accepted for the sake of the signature and ignored. Item indices
  // start at 0, so -1 cannot be mistaken for one.
  FakeXplane* x = host("XPLMAppendMenuItem");
  return x == nullptr ? -1
                      : x->append_menu_item(inMenu, inItemName, inItemRef, nullptr, false,
                                            "XPLMAppendMenuItem");
}

XPLM_API int XPLMAppendMenuItemWithCommand(XPLMMenuID inMenu, const char* inItemName,
                                           XPLMCommandRef inCommandToExecute) {
  FakeXplane* x = host("XPLMAppendMenuItemWithCommand");
  if (x == nullptr) return -1;
  // A plain item is appended with a null command too, so past this point the mistake could no
  // longer be told from an ordinary item. It is reported here and nothing is appended.
  if (inCommandToExecute == nullptr) {
    x->problem("XPLMAppendMenuItemWithCommand(nullptr command)");
    return -1;
  }
  // The null before the command is the item reference, which this XPLM function has no parameter
  // for.
  return x->append_menu_item(inMenu, inItemName, nullptr, inCommandToExecute, false,
                             "XPLMAppendMenuItemWithCommand");
}

XPLM_API void XPLMAppendMenuSeparator(XPLMMenuID inMenu) {
  // A separator is an item without name, reference or command, told apart by the true flag. The
  // XPLM function returns nothing, so the result of the append is dropped.
  if (FakeXplane* x = host("XPLMAppendMenuSeparator"))
    x->append_menu_item(inMenu, nullptr, nullptr, nullptr, true,
                        "XPLMAppendMenuSeparator");
}

XPLM_API void XPLMRemoveMenuItem(XPLMMenuID inMenu, int inIndex) {
  if (FakeXplane* x = host("XPLMRemoveMenuItem", true))
    x->remove_menu_item(inMenu, inIndex);
}

XPLM_API void XPLMSetMenuItemName(XPLMMenuID inMenu, int inIndex, const char* inItemName,
                                  int) {
  // As in XPLMAppendMenuItem, the unnamed last parameter has no effect.
  if (FakeXplane* x = host("XPLMSetMenuItemName"))
    x->set_menu_item_name(inMenu, inIndex, inItemName);
}

XPLM_API void XPLMEnableMenuItem(XPLMMenuID inMenu, int index, int enabled) {
  if (FakeXplane* x = host("XPLMEnableMenuItem"))
    x->enable_menu_item(inMenu, index, enabled);
}

XPLM_API void XPLMCheckMenuItem(XPLMMenuID inMenu, int index, XPLMMenuCheck inCheck) {
  if (FakeXplane* x = host("XPLMCheckMenuItem"))
    x->check_menu_item(inMenu, index, inCheck);
}

XPLM_API void XPLMDestroyMenu(XPLMMenuID inMenuID) {
  if (FakeXplane* x = host("XPLMDestroyMenu", true)) x->destroy_menu(inMenuID);
}

// X-Plane 12's dataref list: not in xplm.h (a plugin finds them with
// XPLMFindSymbol), but exported under their names all the same, so that a
// plugin that imports them loads here and shows as a manners problem.

XPLM_API int XPLMCountDataRefs(void) {
  // Admission happens under this name however the plugin got here, whether by importing the
  // function or through an address from XPLMFindSymbol.
  FakeXplane* x = host("XPLMCountDataRefs");
  return x == nullptr ? 0 : x->count_datarefs();
}

XPLM_API void XPLMGetDataRefsByIndex(int inOffset, int inCount,
                                     XPLMDataRef* outDataRefs) {
  if (FakeXplane* x = host("XPLMGetDataRefsByIndex"))
    x->datarefs_by_index(inOffset, inCount, outDataRefs);
}

XPLM_API void XPLMGetDataRefInfo(XPLMDataRef inDataRef, XPLMDataRefInfo_t* outInfo) {
  if (FakeXplane* x = host("XPLMGetDataRefInfo")) x->dataref_info(inDataRef, outInfo);
}

XPLM_API void* XPLMFindSymbol(const char* inString) {
  FakeXplane* x = host("XPLMFindSymbol");
  // The null test has to come before the string_view, which cannot be built from a null pointer.
  if (x == nullptr || inString == nullptr) return nullptr;
  const std::string_view name = inString;
  // Only the three dataref list functions have an address here. Any other name gives null, even
  // one exported above: "XPLMGetDatai" is an example.
  void* address =
      name == "XPLMCountDataRefs" ? reinterpret_cast<void*>(&XPLMCountDataRefs)
      : name == "XPLMGetDataRefsByIndex"
          ? reinterpret_cast<void*>(&XPLMGetDataRefsByIndex)
      : name == "XPLMGetDataRefInfo" ? reinterpret_cast<void*>(&XPLMGetDataRefInfo)
                                     : nullptr;
  // The fake receives both the name and the candidate address, and its answer is what the plugin
  // gets, so unknown names reach it as well.
  return x->find_symbol(inString, address);
}
