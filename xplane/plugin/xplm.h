// The part of X-Plane's plugin interface (XPLM) that brenlow.xpl uses, declared
// by us: the types, the functions X-Plane exports to plugins, and the five
// entry points X-Plane looks up in a plugin by name. It is an ABI: every
// signature and constant here must stay as X-Plane defines it.
//
// The plugin leaves the XPLM functions undefined; X-Plane provides them when it
// loads the plugin (on Windows, imported from XPLM_64.dll). The fake X-Plane
// (tools/xplane_host) defines them with these same declarations.
//
// Every XPLM function may be called only on the thread X-Plane calls the
// plugin on; no exception may cross into X-Plane.

#ifndef BRENLOW_XPLANE_PLUGIN_XPLM_H_
#define BRENLOW_XPLANE_PLUGIN_XPLM_H_

// XPLM_API marks X-Plane's functions, PLUGIN_API the plugin's entry points.
// With -fvisibility=hidden only what carries PLUGIN_API leaves the plugin.
#if defined(_WIN32)
#define PLUGIN_API extern "C" __declspec(dllexport)
#if defined(BRENLOW_XPLM_DEFINE)  // the fake X-Plane, which defines them
#define XPLM_API extern "C" __declspec(dllexport)
#else
#define XPLM_API extern "C" __declspec(dllimport)
#endif
#else
#define PLUGIN_API extern "C" __attribute__((visibility("default")))
#define XPLM_API extern "C" __attribute__((visibility("default")))
#endif

// Types.
using XPLMPluginID = int;  // X-Plane itself is 0; none is -1
using XPLMDataRef = void*;
using XPLMCommandRef = void*;
using XPLMFlightLoopID = void*;
using XPLMMenuID = void*;

/// A bit set: a dataref may have several types at once.
using XPLMDataTypeID = int;
enum : int {
  xplmType_Unknown = 0,
  xplmType_Int = 1,
  xplmType_Float = 2,
  xplmType_Double = 4,
  xplmType_FloatArray = 8,
  xplmType_IntArray = 16,
  xplmType_Data = 32,
};

using XPLMCommandPhase = int;
enum : int {
  xplm_CommandBegin = 0,
  xplm_CommandContinue = 1,
  xplm_CommandEnd = 2,
};

/// A command's handler: return 1 to let X-Plane and the other handlers have
/// it too, 0 to consume it.
using XPLMCommandCallback_f = int (*)(XPLMCommandRef inCommand, XPLMCommandPhase inPhase,
                                      void* inRefcon);

/// A menu's handler: called with the menu's inMenuRef and the chosen item's
/// inItemRef.
using XPLMMenuHandler_f = void (*)(void* inMenuRef, void* inItemRef);

/// Returns 0 to pause the loop, > 0 the seconds to the next call, < 0 the
/// frames to it (-1: every frame).
using XPLMFlightLoop_f = float (*)(float inElapsedSinceLastCall,
                                   float inElapsedTimeSinceLastFlightLoop, int inCounter,
                                   void* inRefcon);

using XPLMFlightLoopPhaseType = int;
enum : int {
  xplm_FlightLoop_Phase_BeforeFlightModel = 0,
  xplm_FlightLoop_Phase_AfterFlightModel = 1,
};

/// Offsets 0, 4, 8, 16; 24 bytes on x86-64 Linux and Win64. structSize is
/// sizeof(XPLMCreateFlightLoop_t).
struct XPLMCreateFlightLoop_t {
  int structSize;
  XPLMFlightLoopPhaseType phase;
  XPLMFlightLoop_f callbackFunc;
  void* refcon;
};

// Messages to XPluginReceiveMessage; the plane messages carry the plane's
// index in inParam (0: the user's aircraft). XPLM_MSG_DATAREFS_ADDED (X-Plane
// 12) carries the new count of datarefs, and comes only to plugins that have
// enabled the feature XPLM_WANTS_DATAREF_NOTIFICATIONS.
enum : int {
  XPLM_MSG_PLANE_LOADED = 102,
  XPLM_MSG_AIRPORT_LOADED = 103,
  XPLM_MSG_PLANE_UNLOADED = 106,
  XPLM_MSG_LIVERY_LOADED = 108,
  XPLM_MSG_DATAREFS_ADDED = 114,
};

// Functions X-Plane provides.

/// Appends to Log.txt and flushes it (costly); the caller adds the newline.
XPLM_API void XPLMDebugString(const char* inString);

/// nullptr when absent. Slow: look up once and keep the handle.
XPLM_API XPLMDataRef XPLMFindDataRef(const char* inDataRefName);
XPLM_API XPLMDataTypeID XPLMGetDataRefTypes(XPLMDataRef inDataRef);
/// 0 once the dataref is orphaned (the plugin that made it has unloaded):
/// reads give 0 and writes do nothing.
XPLM_API int XPLMIsDataRefGood(XPLMDataRef inDataRef);
/// 1 when it takes writes (X-Plane may still overwrite it each frame).
XPLM_API int XPLMCanWriteDataRef(XPLMDataRef inDataRef);
/// 0 for a type the dataref does not have.
XPLM_API int XPLMGetDatai(XPLMDataRef inDataRef);
XPLM_API float XPLMGetDataf(XPLMDataRef inDataRef);
XPLM_API double XPLMGetDatad(XPLMDataRef inDataRef);
/// outValues nullptr: the array's size. Otherwise copies at most inMax
/// elements from inOffset and returns how many it copied.
XPLM_API int XPLMGetDatavi(XPLMDataRef inDataRef, int* outValues, int inOffset,
                           int inMax);
XPLM_API int XPLMGetDatavf(XPLMDataRef inDataRef, float* outValues, int inOffset,
                           int inMax);
/// No-ops for a read-only dataref.
XPLM_API void XPLMSetDatai(XPLMDataRef inDataRef, int inValue);
XPLM_API void XPLMSetDataf(XPLMDataRef inDataRef, float inValue);
XPLM_API void XPLMSetDatad(XPLMDataRef inDataRef, double inValue);
XPLM_API void XPLMSetDatavi(XPLMDataRef inDataRef, int* inValues, int inOffset,
                            int inCount);
/// Bytes of a data dataref: returns how many were copied, or its size when
/// outValue is nullptr. Text in it is not NUL-terminated when it fills it.
XPLM_API int XPLMGetDatab(XPLMDataRef inDataRef, void* outValue, int inOffset,
                          int inMaxBytes);
XPLM_API void XPLMSetDatavf(XPLMDataRef inDataRef, float* inValues, int inOffset,
                            int inCount);

/// nullptr when absent; what the other command calls do with nullptr is not
/// defined, so callers never pass it.
XPLM_API XPLMCommandRef XPLMFindCommand(const char* inName);
XPLM_API void XPLMCommandOnce(XPLMCommandRef inCommand);
/// Every Begin is balanced by one End on the same command.
XPLM_API void XPLMCommandBegin(XPLMCommandRef inCommand);
XPLM_API void XPLMCommandEnd(XPLMCommandRef inCommand);
/// Makes a command, or returns the existing one of that name.
XPLM_API XPLMCommandRef XPLMCreateCommand(const char* inName, const char* inDescription);
/// inBefore 1: before X-Plane's own handling. Unregister with the same four
/// arguments, before Stop.
XPLM_API void XPLMRegisterCommandHandler(XPLMCommandRef inComand,
                                         XPLMCommandCallback_f inHandler, int inBefore,
                                         void* inRefcon);
XPLM_API void XPLMUnregisterCommandHandler(XPLMCommandRef inComand,
                                           XPLMCommandCallback_f inHandler, int inBefore,
                                           void* inRefcon);

/// Index 0 is the user's aircraft. outFileName holds >= 256 bytes (the .acf
/// file's name), outPath >= 512 (its full path); either may be nullptr.
XPLM_API void XPLMGetNthAircraftModel(int inIndex, char* outFileName, char* outPath);

// Menus: a plugin's own; item indices count its own items from 0.
XPLM_API XPLMMenuID XPLMFindPluginsMenu(void);
/// inName must not be empty, even for a submenu of another menu's item.
XPLM_API XPLMMenuID XPLMCreateMenu(const char* inName, XPLMMenuID inParentMenu,
                                   int inParentItem, XPLMMenuHandler_f inHandler,
                                   void* inMenuRef);
/// Returns the new item's index, < 0 on failure.
XPLM_API int XPLMAppendMenuItem(XPLMMenuID inMenu, const char* inItemName,
                                void* inItemRef, int inDeprecatedAndIgnored);
/// XPLM 3.0 and later: choosing the item runs the command, and the menu
/// shows the command's key binding. Returns the item's index, < 0 on failure.
XPLM_API int XPLMAppendMenuItemWithCommand(XPLMMenuID inMenu, const char* inItemName,
                                           XPLMCommandRef inCommandToExecute);
XPLM_API void XPLMAppendMenuSeparator(XPLMMenuID inMenu);
/// Removes one of the plugin's own items (the ones after it move up).
XPLM_API void XPLMRemoveMenuItem(XPLMMenuID inMenu, int inIndex);
XPLM_API void XPLMSetMenuItemName(XPLMMenuID inMenu, int inIndex, const char* inItemName,
                                  int inDeprecatedAndIgnored);
XPLM_API void XPLMEnableMenuItem(XPLMMenuID inMenu, int index, int enabled);
/// A check mark beside the item: xplm_Menu_Checked or xplm_Menu_Unchecked
/// (xplm_Menu_NoCheck: no room kept for one).
using XPLMMenuCheck = int;
enum : int {
  xplm_Menu_NoCheck = 0,
  xplm_Menu_Unchecked = 1,
  xplm_Menu_Checked = 2,
};
XPLM_API void XPLMCheckMenuItem(XPLMMenuID inMenu, int index, XPLMMenuCheck inCheck);
XPLM_API void XPLMDestroyMenu(XPLMMenuID inMenuID);

/// Created unscheduled.
XPLM_API XPLMFlightLoopID XPLMCreateFlightLoop(XPLMCreateFlightLoop_t* inParams);
XPLM_API void XPLMDestroyFlightLoop(XPLMFlightLoopID inFlightLoopID);
/// inInterval < 0: frames, > 0: seconds.
XPLM_API void XPLMScheduleFlightLoop(XPLMFlightLoopID inFlightLoopID, float inInterval,
                                     int inRelativeToNow);
XPLM_API void XPLMRegisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop,
                                             float inInterval, void* inRefcon);
XPLM_API void XPLMUnregisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop,
                                               void* inRefcon);

/// Seconds since X-Plane started; keeps counting while paused.
XPLM_API float XPLMGetElapsedTime(void);
/// X-Plane's folder, ending with a separator; outSystemPath holds >= 512 bytes.
XPLM_API void XPLMGetSystemPath(char* outSystemPath);
XPLM_API XPLMPluginID XPLMGetMyID(void);
/// Any output may be nullptr; outName, outSignature, outDescription hold
/// >= 256 bytes, outFilePath >= 512 (the plugin file's own path).
XPLM_API void XPLMGetPluginInfo(XPLMPluginID inPlugin, char* outName, char* outFilePath,
                                char* outSignature, char* outDescription);
XPLM_API void XPLMGetVersions(int* outXPlaneVersion, int* outXPLMVersion, int* outHostID);
XPLM_API int XPLMHasFeature(const char* inFeature);
XPLM_API void XPLMEnableFeature(const char* inFeature, int inEnable);

/// The address of X-Plane's function of that name, nullptr when it has none:
/// how a plugin calls what only some X-Plane versions have (a function it
/// imports and X-Plane lacks stops it from loading).
XPLM_API void* XPLMFindSymbol(const char* inString);

// X-Plane 12's list of every dataref (XPLM 4.0, X-Plane 12.04 and later),
// only ever through XPLMFindSymbol: X-Plane 11 has none of it. X-Plane
// never takes a dataref out of the list during a run; new ones are appended.

/// Set structSize to sizeof before XPLMGetDataRefInfo; `name` stays
/// X-Plane's.
struct XPLMDataRefInfo_t {
  int structSize;
  const char* name;
  XPLMDataTypeID type;
  int writable;
  XPLMPluginID owner;
};
/// "XPLMCountDataRefs": how many datarefs the list holds.
using XPLMCountDataRefs_f = int (*)(void);
/// "XPLMGetDataRefsByIndex": inCount refs from inOffset into outDataRefs.
using XPLMGetDataRefsByIndex_f = void (*)(int inOffset, int inCount,
                                          XPLMDataRef* outDataRefs);
/// "XPLMGetDataRefInfo".
using XPLMGetDataRefInfo_f = void (*)(XPLMDataRef inDataRef, XPLMDataRefInfo_t* outInfo);

// The plugin's entry points, looked up by X-Plane by name. Order: load, Start,
// Enable, callbacks and messages, Disable, Stop, unload; a plugin may be
// reloaded (Start again) after Stop.

/// Fills each buffer with at most 255 bytes and a NUL; returns 1 when started.
PLUGIN_API int XPluginStart(char* outName, char* outSignature, char* outDescription);
PLUGIN_API void XPluginStop(void);
/// Returns 1 when enabled, 0 to refuse.
PLUGIN_API int XPluginEnable(void);
/// No callback arrives afterwards.
PLUGIN_API void XPluginDisable(void);
PLUGIN_API void XPluginReceiveMessage(XPLMPluginID inFromWho, int inMessage,
                                      void* inParam);

#endif  // BRENLOW_XPLANE_PLUGIN_XPLM_H_
