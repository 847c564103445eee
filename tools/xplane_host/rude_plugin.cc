// A plugin for the fake X-Plane's own tests: well-behaved, or breaking one of
// X-Plane's rules, as the environment variable BRENLOW_RUDE says at Start.

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "xplane/plugin/xplm.h"

// Imported, as a plugin must not: X-Plane 11 has no such function.
XPLM_API int XPLMCountDataRefs(void);

namespace {

// Sets up a command, a menu and a flight loop in Start, schedules the loop in Enable and takes
// them down again in Stop, with a deviation chosen by the string in fault. Start fills fault from
// the environment, and is() compares it wherever a rule may be broken. The handles stay in
// file-level variables because the later callbacks need the ones that Start made.
std::string fault;
XPLMFlightLoopID loop = nullptr;
// A menu under Plugins ("rude": "Poke", "Poke by command") and a command
// ("rude/poke") whose handler logs.
XPLMMenuID menu = nullptr;
// Its address matters as well as its value: Start passes it as the item reference by which on_menu
// recognises "Poke".
int menu_item = -1;
XPLMCommandRef poke = nullptr;
// Learning's faults: a checked "Learn" item and a handler on another's
// command.
int learn_item = -1;
XPLMCommandRef beacon = nullptr;

int on_poke(XPLMCommandRef, XPLMCommandPhase phase, void*) {
  // A command's handler is also called while it is held and when it ends; testing for Begin gives
  // one line per press.
  if (phase == xplm_CommandBegin) XPLMDebugString("brenlow: poked by command\n");
  // Returning 1 lets X-Plane go on processing the command, which matters when this handler sits on
  // the beacon command.
  return 1;
}

void on_menu(void*, void* item) {
  if (item == &menu_item) XPLMDebugString("brenlow: poked from the menu\n");
}

bool is(const char* name) { return fault == name; }

XPLMCommandRef starter() { return XPLMFindCommand("sim/starters/engage_starter_1"); }

float flight_loop(float, float, int counter, void*) {
  XPLMCommandOnce(XPLMFindCommand("sim/lights/beacon_lights_on"));
  // Unchecks the item on one call only, while the beacon handler stays registered until Stop.
  if (is("learn_keeps_handler") && counter == 2)
    XPLMCheckMenuItem(menu, learn_item, xplm_Menu_Unchecked);
  if (is("learn_reads_too_much")) {
    XPLMDataRef d = XPLMFindDataRef("sim/cockpit2/switches/beacon_on");
    for (int i = 0; i < 501; ++i) XPLMGetDatai(d);
  }
  if (is("slow_flight_loop")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A negative interval counts frames, so -1 asks for the next frame again.
  return -1;
}

// Runs when the file is unloaded, after Stop.
struct AtUnload {
  ~AtUnload() {
    // fault is defined before at_unload and therefore destroyed after it, so it can still be read
    // here.
    if (is("call_at_unload")) XPLMGetElapsedTime();
  }
} at_unload;

}  // namespace

PLUGIN_API int XPluginStart(char* outName, char* outSignature, char* outDescription) {
  const char* chosen = std::getenv("BRENLOW_RUDE");
  // A std::string cannot be built from a null pointer, so an unset variable becomes the empty
  // string.
  fault = chosen != nullptr ? chosen : "";
  std::strcpy(outName, "rude");
  std::strcpy(outSignature, "brenlow.rude");
  std::strcpy(outDescription, "");
  if (is("overrun_name")) std::memset(outName, 'x', 300);
  XPLMCreateFlightLoop_t params{static_cast<int>(sizeof params),
                                is("after_flight_model")
                                    ? xplm_FlightLoop_Phase_AfterFlightModel
                                    : xplm_FlightLoop_Phase_BeforeFlightModel,
                                flight_loop, nullptr};
  loop = XPLMCreateFlightLoop(&params);
  poke = XPLMCreateCommand("rude/poke", "Pokes the rude plugin");
  XPLMRegisterCommandHandler(poke, on_poke, 1, nullptr);
  menu_item = XPLMAppendMenuItem(XPLMFindPluginsMenu(), "rude", nullptr, 0);
  if (is("second_menu")) XPLMAppendMenuItem(XPLMFindPluginsMenu(), "rude", nullptr, 0);
  // The submenu hangs from the item just appended, so menu_item must be set first.
  menu = XPLMCreateMenu("rude", XPLMFindPluginsMenu(), menu_item, on_menu, nullptr);
  XPLMAppendMenuItem(menu, "Poke", &menu_item, 0);
  XPLMAppendMenuSeparator(menu);
  XPLMAppendMenuItemWithCommand(menu, "Poke by command", poke);
  const int off = XPLMAppendMenuItem(menu, "Off", nullptr, 0);
  XPLMEnableMenuItem(menu, off, 0);
  if (is("foreign_menu")) XPLMAppendMenuItem(&fault, "junk", nullptr, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (fault.rfind("learn_", 0) == 0) {
    learn_item = XPLMAppendMenuItem(menu, "Learn", nullptr, 0);
    XPLMCheckMenuItem(menu, learn_item, xplm_Menu_Checked);
  }
  return 1;
}

PLUGIN_API int XPluginEnable(void) {
  XPLMScheduleFlightLoop(loop, -1, 1);
  if (is("end_without_begin")) XPLMCommandEnd(starter());
  // begin_twice passes through both of these lines and so begins the starter twice, which
  // XPluginDisable answers with two ends; held_at_disable begins it once and never ends it.
  if (is("held_at_disable") || is("begin_twice")) XPLMCommandBegin(starter());
  if (is("begin_twice")) XPLMCommandBegin(starter());
  if (is("null_command")) XPLMCommandOnce(nullptr);
  if (is("junk_dataref")) XPLMGetDatai(&fault);
  if (is("infinite_write"))
    XPLMSetDatad(XPLMFindDataRef("sim/cockpit2/controls/parking_brake_ratio"),
                 std::numeric_limits<double>::infinity());
  if (is("past_the_end")) {
    float value = 1;
    XPLMSetDatavf(XPLMFindDataRef("sim/cockpit2/engine/indicators/engine_speed_rpm"),
                  &value, 16, 1);
  }
  // The join makes sure the call has finished before Enable returns.
  if (is("off_thread")) std::thread([] { XPLMGetElapsedTime(); }).join();
  if (is("log_without_name")) XPLMDebugString("hello\n");
  if (is("list_imported")) XPLMCountDataRefs();
  if (is("info_without_size")) {
    const auto info =
        reinterpret_cast<XPLMGetDataRefInfo_f>(XPLMFindSymbol("XPLMGetDataRefInfo"));
    // The braces zero the structure, so its size field goes out as 0.
    XPLMDataRefInfo_t unsized{};
    info(XPLMFindDataRef("sim/time/paused"), &unsized);
  }
  if (is("learn_keeps_handler") || is("learn_unregister_other")) {
    beacon = XPLMFindCommand("sim/lights/beacon_lights_on");
    // X-Plane matches a handler by function, before flag and refcon together, so Stop has to
    // repeat 1 and &learn_item to remove it.
    XPLMRegisterCommandHandler(beacon, on_poke, 1, &learn_item);
  }
  XPLMDebugString("brenlow: enabled\n");
  return 1;
}

PLUGIN_API void XPluginDisable(void) {
  if (is("begin_twice")) {
    XPLMCommandEnd(starter());
    XPLMCommandEnd(starter());
  }
}

PLUGIN_API void XPluginStop(void) {
  if (is("log_in_stop")) XPLMDebugString("brenlow: stopping\n");
  if (!is("keep_menu")) {
    XPLMDestroyMenu(menu);
    XPLMRemoveMenuItem(XPLMFindPluginsMenu(), 0);
    if (is("second_menu")) XPLMRemoveMenuItem(XPLMFindPluginsMenu(), 0);
  }
  if (!is("keep_handler")) XPLMUnregisterCommandHandler(poke, on_poke, 1, nullptr);
  // The flag is 0 here but was 1 at registration, so this names a handler that was not registered;
  // the next line removes the real one.
  if (is("learn_unregister_other"))
    XPLMUnregisterCommandHandler(beacon, on_poke, 0, &learn_item);
  // beacon is set only by the two faults that register this handler, and is null in other runs.
  if (beacon != nullptr) XPLMUnregisterCommandHandler(beacon, on_poke, 1, &learn_item);
  if (is("unregister_twice")) XPLMUnregisterCommandHandler(poke, on_poke, 1, nullptr);
  if (!is("keep_flight_loop")) XPLMDestroyFlightLoop(loop);
}

PLUGIN_API void XPluginReceiveMessage(XPLMPluginID, int, void*) {}
