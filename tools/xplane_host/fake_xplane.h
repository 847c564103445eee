// FakeXplane: X-Plane as a plugin sees it, for trying and testing brenlow.xpl
// without X-Plane. It loads the plugin file and calls its entry points in
// X-Plane's order, answers the XPLM functions (xplm_exports.cc forwards each
// one to current()) from an Aircraft, runs the plugin's flight loops once per
// frame, and checks the plugin's manners:
// - every XPLM call on the main thread (the one that made the FakeXplane);
// - no XPLM call outside Start, Enable, the enabled time and Disable, except
//   destroying flight loops during Stop;
// - every Begin of a command balanced by one End; none still held when
//   Disable returns; no End without a Begin; no command call with a handle
//   that is nullptr or not one of ours (X-Plane does not say what it does);
// - every flight loop destroyed by the time Stop returns, none from inside
//   its own callback;
// - Start writing no more than its 256-byte buffers; every Log.txt line
//   starting with "brenlow: ";
// - no flight-loop callback longer than max_flight_loop_seconds;
// - no flight loop created in the after-flight-model phase (X-Plane's SDK:
//   not for initialisation or making resources);
// - menus: no call with a menu or an item index that is not the plugin's; no
//   second item of the same name in the Plugins menu (one left behind by an
//   earlier load); none of the plugin's menus, Plugins-menu items or command
//   handlers still there when Stop returns; no unregister of a handler that is
//   not registered;
// - no write of a value that is not finite (an infinite flight-model input
//   can wreck the simulation), and no array read or write past the array's
//   end (an accessor of another plugin's may not check the index).
// - learning (while one of the plugin's menu items is checked): no more than
//   MAX_READS_WHILE_LEARNING dataref reads in one frame; and once none is
//   checked, no handler on a command the plugin did not create still
//   registered LEARNING_DRAIN_FRAMES frames later.
// Each problem prints one "manners: ..." line (the same problem once) and
// counts.
//
// It prints one line for each thing the plugin does: "command once <name>",
// "begin <name>", "end <name>", "write <name>[i] = <value>" (followed by
// " (read-only: ignored)" or " (orphaned: ignored)" when it did nothing), each
// Log.txt line as it is, and the aircraft's own changes ("  <name> = <value>");
// its own lines start with "host: ": among them "host: menu <path>" when an
// item is appended or renamed ("host: menu Plugins/brenlow/Status: ..."),
// "host: run <command>" when the user runs a command (a key or a menu item)
// and "host: aircraft <file> (<ICAO>)" when the user picks an aircraft. A setter of a
// type the dataref does not have does nothing and prints nothing, as X-Plane ignores it.
// The summary ends with one "host: <command>: begins B, ends E" line per
// command the plugin began.
//
// As X-Plane 12.04 and later, XPLMFindSymbol gives the dataref list's three
// functions (XPLMCountDataRefs, XPLMGetDataRefsByIndex, XPLMGetDataRefInfo)
// over the fake's datarefs in the order they were made, those registered
// later last; X-Plane 11 (and HostConfig::dataref_list false) gives nullptr.
// Manners: calling one of the three that was not looked up (a plugin that
// imports them does not load in X-Plane 11) or that this X-Plane lacks,
// XPLMGetDataRefInfo without structSize set, and asking past the list's end.
//
// As X-Plane 12, it answers the feature XPLM_WANTS_DATAREF_NOTIFICATIONS, and
// a plugin that enabled it gets XPLM_MSG_DATAREFS_ADDED for each dataref
// registered later (register_dataref); X-Plane 11 has neither.
//
// Single-threaded: everything, the plugin's calls included, on the main thread.

#ifndef BRENLOW_TOOLS_XPLANE_HOST_FAKE_XPLANE_H_
#define BRENLOW_TOOLS_XPLANE_HOST_FAKE_XPLANE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/xplane_host/aircraft.h"
#include "tools/xplane_host/plugin_library.h"
#include "xplane/plugin/xplm.h"

namespace brenlow::xplane_host {

/// The reads in one frame a plugin that learns may make.
inline constexpr long long MAX_READS_WHILE_LEARNING = 500;
/// The frames a plugin has to unregister its handlers on others' commands
/// once it no longer shows a check mark.
inline constexpr int LEARNING_DRAIN_FRAMES = 60;

struct HostConfig {
  int xplane_version = 12;  // 11 or 12
  /// X-Plane's folder, ending with a separator (XPLMGetSystemPath), UTF-8.
  std::string system_path;
  /// The plugin file, as XPLMGetPluginInfo reports it.
  std::string plugin_path;
  double max_flight_loop_seconds = 1.0;
  /// false: a slow flight loop is reported but is no manners problem (for
  /// sanitizer builds, whose slowness is not the plugin's).
  bool slow_flight_loop_is_problem = true;
  /// Datarefs and commands beside the aircraft's own (Aircraft::declare_*);
  /// each name must be new.
  std::vector<DatarefDeclaration> datarefs;
  std::vector<std::string> commands;
  /// The user's aircraft: its .acf file's name (XPLMGetNthAircraftModel) and
  /// its ICAO code (the byte dataref sim/aircraft/view/acf_ICAO). A path
  /// (holding a separator) is the .acf where it is.
  std::string aircraft_file = "Cessna_172SP.acf";
  std::string aircraft_icao = "C172";
  /// X-Plane starts the plugin disabled (Plugin Admin): Start, but no Enable
  /// until enable_plugin().
  bool start_disabled = false;
  /// An X-Plane 12 that lists its datarefs (12.04 and later); false: as 12.00
  /// to 12.03, whose XPLMFindSymbol finds none of the list's functions.
  bool dataref_list = true;
  /// X-Plane's elapsed time at frame(0): XPLMGetElapsedTime answers
  /// float(uptime + elapsed), with a float's precision, while the flight-loop
  /// callbacks get exact differences of the frames' times.
  double uptime = 0;
};

class FakeXplane {
 public:
  using Print = std::function<void(std::string_view line)>;

  /// Becomes current(). At most one exists at a time. A declared name that
  /// the aircraft already has is left as the aircraft has it, with a "host: "
  /// line saying so.
  FakeXplane(HostConfig config, Print print);
  ~FakeXplane();
  FakeXplane(const FakeXplane&) = delete;
  FakeXplane& operator=(const FakeXplane&) = delete;

  /// The instance the exported XPLM functions talk to; nullptr when none.
  static FakeXplane* current();

  // X-Plane's side of the plugin's life.

  /// Loads the plugin file and calls Start and (unless start_disabled)
  /// enable_plugin(). False when the file cannot be loaded or the plugin
  /// refuses to start.
  bool load_plugin();
  /// Enable, then XPLM_MSG_PLANE_LOADED (the user's aircraft) and
  /// XPLM_MSG_AIRPORT_LOADED. Nothing unless the plugin is started or
  /// disabled.
  void enable_plugin();
  /// Disable, Stop, unload. Nothing when no plugin is loaded.
  void unload_plugin();
  /// One frame at `elapsed` seconds since the start (XPLMGetElapsedTime):
  /// the flight loops before the flight model, the aircraft, those after it.
  void frame(double elapsed);
  void send_message(int message, std::intptr_t param);
  /// The user loads an aircraft: XPLM_MSG_PLANE_UNLOADED, then
  /// XPLM_MSG_PLANE_LOADED, both for the user's aircraft (0).
  void load_aircraft();
  /// The user picks another aircraft: XPLM_MSG_PLANE_UNLOADED, the new file
  /// name and ICAO code in place, XPLM_MSG_PLANE_LOADED.
  void load_aircraft(std::string file, std::string icao);
  /// The user runs the command (a key bound to it): its Begin and End phases
  /// through the handlers registered for it, then X-Plane's own effect. False
  /// when there is no such command.
  bool run_command(std::string_view name);
  /// The pilot flips a switch: the command as run_command does (Begin,
  /// Continue, End through the handlers, the before-handlers first), or the
  /// dataref ("name" or "name[i]") set to `value` as the aircraft's own
  /// systems set it, not through the plugin. Prints "host: flip ..."; false
  /// when there is no such command or dataref.
  bool flip_command(std::string_view name);
  bool flip_dataref(std::string_view name, double value);
  /// Whether the item ("Plugins/brenlow/Learn what I flip") shows a check
  /// mark.
  bool menu_item_checked(std::string_view item) const;
  /// Whether any of the plugin's menu items shows a check mark (brenlow.xpl:
  /// learning is on).
  bool any_item_checked() const;
  /// Handlers the plugin has registered on commands it did not create.
  int handlers_on_others() const;
  /// The dataref reads of the last frame, and the most in one frame while
  /// learning.
  long long reads_last_frame() const { return reads_last_frame_; }
  long long most_reads_while_learning() const { return most_reads_while_learning_; }

  /// The names of a menu's items: "Plugins" (the plugin's own items of the
  /// Plugins menu) or a submenu by path ("Plugins/brenlow"); a separator is
  /// "-". Empty when there is no such menu.
  std::vector<std::string> menu_items(std::string_view menu) const;
  /// Whether the item ("Plugins/brenlow/Reload mapping.json") exists and is
  /// enabled.
  bool menu_item_enabled(std::string_view item) const;
  /// The user chooses the item: its menu's handler is called with the item's
  /// ref, or the item's command runs as in run_command. False (with a "host: "
  /// line) when the item is absent or disabled, or the plugin is not enabled.
  bool click_menu(std::string_view item);
  /// The plugin that made `name` unloads: the dataref stays findable but is
  /// orphaned from now on (Aircraft). Prints "host: <name> is orphaned";
  /// false when there is no such dataref.
  bool orphan(std::string_view name);
  /// Another plugin registers a dataref (as Aircraft::declare_dataref), now:
  /// prints "host: <name> registered" and, to a plugin that enabled
  /// XPLM_WANTS_DATAREF_NOTIFICATIONS, sends XPLM_MSG_DATAREFS_ADDED. False
  /// when the name exists.
  bool register_dataref(const DatarefDeclaration& declaration);
  /// How often the plugin began and ended the command `name`.
  struct BeginsAndEnds {
    long long begins = 0;
    long long ends = 0;
  };
  BeginsAndEnds begins_and_ends(std::string_view name) const;

  /// What the host saw of one flight-loop callback.
  struct FlightLoopCall {
    double seconds = 0;        // inside the callback, by the host's clock
    long long xplm_calls = 0;  // XPLM calls the plugin made from it
  };
  /// `before` runs just before each flight-loop callback and `after` just
  /// after it, both outside the timed interval (for benchmarks: what the
  /// plugin costs a frame). Either may be empty.
  void watch_flight_loops(std::function<void()> before,
                          std::function<void(const FlightLoopCall&)> after);

  Aircraft& aircraft() { return aircraft_; }
  int problems() const { return problems_; }
  /// The final summary lines.
  void print_summary();
  /// Reports a manners problem (also used by the XPLM functions).
  void problem(const std::string& what);

  // The XPLM functions, as X-Plane would answer them.
  void debug_string(const char* text);
  void* find_dataref(const char* name);
  int dataref_types(void* ref);
  int is_good(void* ref);
  int can_write(void* ref);
  double get_scalar(void* ref, int type, const char* function);
  int get_array(void* ref, int type, double* out, int offset, int max,
                const char* function);
  void set_scalar(void* ref, int type, double value, const char* function);
  void set_array(void* ref, int type, const double* values, int offset, int count,
                 const char* function);
  void* find_command(const char* name);
  void command_once(void* ref);
  void command_begin(void* ref);
  void command_end(void* ref);
  void* create_flight_loop(const XPLMCreateFlightLoop_t* params);
  void destroy_flight_loop(void* id);
  void schedule_flight_loop(void* id, float interval, int relative_to_now);
  void register_flight_loop(XPLMFlightLoop_f callback, float interval, void* refcon);
  void unregister_flight_loop(XPLMFlightLoop_f callback, void* refcon);
  float elapsed_time();
  void system_path(char* out);
  int my_id();
  void plugin_info(int plugin, char* name, char* path, char* signature,
                   char* description);
  void versions(int* xplane, int* xplm, int* host);
  int has_feature(const char* feature);
  void enable_feature(const char* feature, int enable);
  int get_bytes(void* ref, void* out, int offset, int max);
  void nth_aircraft_model(int index, char* file, char* path);
  void* create_command(const char* name, const char* description);
  void register_command_handler(void* command, XPLMCommandCallback_f handler, int before,
                                void* refcon);
  void unregister_command_handler(void* command, XPLMCommandCallback_f handler,
                                  int before, void* refcon);
  void* plugins_menu();
  void* create_menu(const char* name, void* parent, int parent_item,
                    XPLMMenuHandler_f handler, void* menu_ref);
  int append_menu_item(void* menu, const char* name, void* item_ref, void* command,
                       bool separator, const char* function);
  void set_menu_item_name(void* menu, int index, const char* name);
  void enable_menu_item(void* menu, int index, int enabled);
  void check_menu_item(void* menu, int index, int check);
  void remove_menu_item(void* menu, int index);
  void destroy_menu(void* menu);
  /// XPLMFindSymbol of one of the dataref list's functions, whose address in
  /// this X-Plane is `address`: nullptr when this X-Plane has no list.
  void* find_symbol(const char* name, void* address);
  int count_datarefs();
  void datarefs_by_index(int offset, int count, void** out);
  void dataref_info(void* ref, XPLMDataRefInfo_t* info);

  /// Counts an XPLM call and checks its thread and the plugin's stage;
  /// `cleanup` marks the calls allowed during Stop. Every XPLM function
  /// calls it first.
  void admit(const char* function, bool cleanup = false);

 private:
  enum class Stage {
    kNone,
    kStarting,
    kStarted,
    kEnabling,
    kEnabled,
    kDisabling,
    kDisabled,
    kStopping,
    kStopped
  };
  struct FlightLoop {
    XPLMFlightLoop_f callback = nullptr;
    void* refcon = nullptr;
    int phase = xplm_FlightLoop_Phase_AfterFlightModel;
    bool legacy = false;  // XPLMRegisterFlightLoopCallback
    bool scheduled = false;
    bool in_frames = false;
    int frames_left = 0;
    double due = 0;
    double last_call = -1;
    int counter = 0;
    bool destroyed = false;
  };

  struct Menu;
  struct MenuItem {
    std::string name;
    void* ref = nullptr;
    Command* command = nullptr;  // XPLMAppendMenuItemWithCommand
    bool separator = false;
    bool enabled = true;
    int check = xplm_Menu_NoCheck;
    Menu* submenu = nullptr;
  };
  struct Menu {
    std::string name;
    Menu* parent = nullptr;  // nullptr: the menu bar
    XPLMMenuHandler_f handler = nullptr;
    void* ref = nullptr;
    std::vector<MenuItem> items;
  };
  struct CommandHandler {
    Command* command = nullptr;
    XPLMCommandCallback_f callback = nullptr;
    int before = 0;
    void* refcon = nullptr;
  };

  void run_flight_loops(int phase);
  /// At the end of each frame: the learning checks.
  void check_learning();
  /// A read of a dataref's value (not of its size), for the learning checks.
  void count_read() { ++reads_this_frame_; }
  // Begin or End of `command` through its handlers (before, X-Plane, after)
  // and the aircraft; false when a handler consumed it.
  void dispatch(Command& command, int phase);
  Menu* menu(void* id, const char* function);
  MenuItem* menu_item(void* id, int index, const char* function);
  std::string menu_path(const Menu& menu) const;
  const MenuItem* find_menu_item(std::string_view path) const;
  const Menu* find_menu(std::string_view path) const;
  void destroy_menu(Menu& menu);
  void set_icao(const std::string& icao);
  void schedule(FlightLoop& loop, double interval, double from);
  FlightLoop* flight_loop(void* id);
  Dataref* dataref(void* ref, const char* function);
  Command* command(void* ref, const char* function);
  // Before the write, so that its effects print after it.
  void print_write(const Dataref& dataref, int index, double value);
  void disable();
  void stop();
  bool lists_datarefs() const;
  // One of the list's functions is called: was it looked up, and may it be?
  void list_call(const char* function);

  const HostConfig config_;
  const Print print_;
  const std::thread::id main_thread_;
  Aircraft aircraft_;
  PluginLibrary library_;
  Stage stage_ = Stage::kNone;
  std::string aircraft_file_;
  double elapsed_ = 0;
  double last_frame_ = 0;
  double previous_frame_ = 0;

  std::string name_, signature_;
  std::string log_partial_;
  std::vector<std::unique_ptr<FlightLoop>> loops_;
  FlightLoop* running_loop_ = nullptr;
  std::function<void()> before_flight_loop_;
  std::function<void(const FlightLoopCall&)> after_flight_loop_;
  // The Plugins menu (its items: the plugin's own), the plugin's menus, and
  // its command handlers.
  Menu plugins_menu_{"Plugins", nullptr, nullptr, nullptr, {}};
  std::vector<std::unique_ptr<Menu>> menus_;
  std::vector<CommandHandler> handlers_;
  // The plugin's last write, so that one repeated every frame prints once.
  std::string last_write_;
  bool dataref_notifications_ = false;
  std::set<std::string, std::less<>> symbols_found_;
  std::map<std::string, BeginsAndEnds, std::less<>> begins_and_ends_;
  // Learning: the commands the plugin created, the reads this frame, the
  // frames since the last check mark went.
  std::set<const Command*> created_commands_;
  long long reads_this_frame_ = 0;
  long long reads_last_frame_ = 0;
  long long most_reads_while_learning_ = 0;
  int frames_unchecked_ = 0;

  // Manners and the summary.
  int problems_ = 0;
  std::set<std::string> problems_seen_;
  long long frames_ = 0;
  long long flight_loop_calls_ = 0;
  double slowest_flight_loop_ = 0;
  long long calls_ = 0;
  long long calls_this_frame_ = 0;
  long long most_calls_in_a_frame_ = 0;
  long long commands_ = 0;
  long long commands_this_frame_ = 0;
  long long most_commands_in_a_frame_ = 0;
  long long writes_ = 0;
  long long log_lines_ = 0;
  int loads_ = 0;
};

}  // namespace brenlow::xplane_host

#endif  // BRENLOW_TOOLS_XPLANE_HOST_FAKE_XPLANE_H_
