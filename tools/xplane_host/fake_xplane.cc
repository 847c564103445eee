// FakeXplane.

#include "tools/xplane_host/fake_xplane.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace brenlow::xplane_host {
namespace {

// Plays X-Plane's side for one plugin: loads its library, calls its entry points, runs its flight
// loops frame by frame and answers its calls from a simulated aircraft. stage_ records where the
// plugin is in its life; messages, flight loops and command handlers reach it only while it is
// enabled, and admit() judges calls by the same state. Commands from the host and from the plugin
// meet in dispatch(). Breaches of X-Plane's manners go to problem(), whose count ends up in the
// summary. load_plugin() comes first, then frame() repeatedly, then unload_plugin() or the
// destructor.
FakeXplane* current_instance = nullptr;

constexpr int PLUGIN_ID = 1;
constexpr std::size_t NAME_SIZE = 256;
constexpr std::size_t PATH_SIZE = 512;
// Bytes past each of Start's 256-byte buffers that must stay untouched.
constexpr std::size_t GUARD_SIZE = 64;
// Not zero, so that even a lone terminating NUL written past a buffer's end shows as a change.
constexpr char GUARD_BYTE = '\x5a';

// %g keeps six significant digits: 1234567 becomes 1.23457e+06. Values that differ only beyond
// that look the same in the log, and print_write() takes them for a repeat.
std::string format_value(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Text longer than the buffer is cut to size - 1 characters and still terminated. A null `out` is
// skipped, so callers may pass on pointers the plugin left null.
void copy_out(char* out, std::size_t size, const std::string& text) {
  if (out != nullptr) std::snprintf(out, size, "%s", text.c_str());
}

const char* message_name(int message) {
  switch (message) {
    case XPLM_MSG_PLANE_LOADED: return "XPLM_MSG_PLANE_LOADED";
    case XPLM_MSG_AIRPORT_LOADED: return "XPLM_MSG_AIRPORT_LOADED";
    case XPLM_MSG_PLANE_UNLOADED: return "XPLM_MSG_PLANE_UNLOADED";
    case XPLM_MSG_DATAREFS_ADDED: return "XPLM_MSG_DATAREFS_ADDED";
    default: return "message";
  }
}

constexpr const char* ICAO_DATAREF = "sim/aircraft/view/acf_ICAO";
constexpr const char* DATAREF_NOTIFICATIONS = "XPLM_WANTS_DATAREF_NOTIFICATIONS";

}  // namespace

// The aircraft is built from the members config_ and print_, not from the moved-from parameters,
// so both must be initialised before it. The constructing thread becomes the main thread that
// admit() checks against. A declared name the aircraft already has is reported and skipped.
FakeXplane::FakeXplane(HostConfig config, Print print)
    : config_(std::move(config)),
      print_(std::move(print)),
      main_thread_(std::this_thread::get_id()),
      aircraft_(config_.xplane_version, print_) {
  current_instance = this;
  for (const DatarefDeclaration& d : config_.datarefs) {
    if (!aircraft_.declare_dataref(d))
      print_("host: the aircraft already has the dataref " + d.name);
  }
  for (const std::string& name : config_.commands) {
    if (!aircraft_.declare_command(name))
      print_("host: the aircraft already has the command " + name);
  }
  aircraft_file_ = config_.aircraft_file;
  set_icao(config_.aircraft_icao);
}

FakeXplane::~FakeXplane() {
  // Done while current() still gives this host, because the plugin's disable and stop code may
  // call back into it.
  unload_plugin();
  // A host made later has taken the pointer over; destroying the older one must not clear it.
  if (current_instance == this) current_instance = nullptr;
}

FakeXplane* FakeXplane::current() { return current_instance; }

bool FakeXplane::load_plugin() {
  std::string error;
  print_("host: loading " + config_.plugin_path);
  if (!library_.open(config_.plugin_path, &error)) {
    print_("host: cannot load the plugin: " + error);
    return false;
  }
  // Counts every library that opened, including one whose XPluginStart then refuses.
  ++loads_;
  const EntryPoints& plugin = library_.entry_points();

  // Start's three buffers, each followed by a guard to catch an overrun.
  std::vector<char> buffers(3 * (NAME_SIZE + GUARD_SIZE), GUARD_BYTE);
  // The three buffers share one block of 3 * (256 + 64) = 960 bytes: name at 0, signature at 320,
  // description at 640.
  char* name = buffers.data();
  char* signature = name + NAME_SIZE + GUARD_SIZE;
  char* description = signature + NAME_SIZE + GUARD_SIZE;
  // A buffer the plugin leaves alone then reads as an empty string instead of guard bytes.
  for (char* b : {name, signature, description}) b[0] = '\0';
  stage_ = Stage::kStarting;
  const int started = plugin.start(name, signature, description);
  stage_ = Stage::kStarted;
  for (char* b : {name, signature, description}) {
    // Either sign is enough: no NUL within the 256 bytes, or a changed byte in the guard behind
    // them.
    if (std::memchr(b, '\0', NAME_SIZE) == nullptr ||
        std::any_of(b + NAME_SIZE, b + NAME_SIZE + GUARD_SIZE,
                    [](char c) { return c != GUARD_BYTE; })) {
      problem("XPluginStart wrote past its 256-byte buffers");
      // Forces an end inside the buffer, so the strings built below do not run on into the guard.
      b[NAME_SIZE - 1] = '\0';
    }
  }
  name_ = name;
  signature_ = signature;
  print_("host: XPluginStart -> " + std::to_string(started) + " (" + name_ + ", " +
         signature_ + ")");
  // A plugin that refuses to start is closed without XPluginStop. The stage is kStopped meanwhile,
  // so a call admitted while the library closes is reported.
  if (started != 1) {
    stage_ = Stage::kStopped;
    library_.close();
    stage_ = Stage::kNone;
    return false;
  }
  print_("Loaded: " + config_.plugin_path + " (" + signature_ + ").");
  if (config_.start_disabled) {
    print_("host: the plugin starts disabled");
    stage_ = Stage::kDisabled;
  } else {
    enable_plugin();
  }
  // True means loaded and started, not enabled: it is also returned when XPluginEnable refused or
  // the plugin starts disabled.
  return true;
}

void FakeXplane::enable_plugin() {
  // Enabling is possible only after a start or a disable; in any other stage the request is
  // ignored.
  if (stage_ != Stage::kStarted && stage_ != Stage::kDisabled) return;
  stage_ = Stage::kEnabling;
  const int enabled = library_.entry_points().enable();
  print_("host: XPluginEnable -> " + std::to_string(enabled));
  // Set before the two messages below, which send_message() would otherwise drop.
  stage_ = enabled == 1 ? Stage::kEnabled : Stage::kDisabled;
  if (enabled == 1) {
    send_message(XPLM_MSG_PLANE_LOADED, 0);
    send_message(XPLM_MSG_AIRPORT_LOADED, 0);
  }
}

void FakeXplane::unload_plugin() {
  if (!library_.is_open()) return;
  // A plugin that was never enabled, or refused to be, goes straight to XPluginStop.
  if (stage_ == Stage::kEnabled) disable();
  stop();
  if (library_.close()) {
    print_("host: unloaded");
  } else {
    print_("host: the plugin is still in memory after dlclose");
  }
  stage_ = Stage::kNone;
}

void FakeXplane::disable() {
  print_("host: XPluginDisable");
  stage_ = Stage::kDisabling;
  library_.entry_points().disable();
  stage_ = Stage::kDisabled;
  // No command may stay held by a plugin that is no longer running.
  for (Command* held : aircraft_.held_commands()) {
    // One problem per command, however often it is held. The ends go straight to the aircraft, not
    // through dispatch(), so no handler of the disabled plugin is involved.
    problem(held->name + " is still held after XPluginDisable");
    while (held->held > 0) aircraft_.end(*held);
  }
}

void FakeXplane::stop() {
  print_("host: XPluginStop");
  stage_ = Stage::kStopping;
  library_.entry_points().stop();
  stage_ = Stage::kStopped;
  // Loops the plugin destroyed but which are still in the list are no fault; only live ones are
  // reported.
  for (const auto& loop : loops_) {
    if (!loop->destroyed) problem("a flight loop is still there after XPluginStop");
  }
  loops_.clear();
  // X-Plane takes away what a stopped plugin left; a reload would find it.
  if (!menus_.empty() || !plugins_menu_.items.empty())
    problem("a menu of the plugin is still there after XPluginStop");
  if (!handlers_.empty())
    problem("a command handler is still registered after XPluginStop");
  menus_.clear();
  plugins_menu_.items.clear();
  handlers_.clear();
  // Text that never got its newline is discarded unprinted, so it cannot run into the first line
  // of a reloaded plugin.
  log_partial_.clear();
}

void FakeXplane::frame(double elapsed) {
  previous_frame_ = last_frame_;
  elapsed_ = elapsed;
  const double dt = std::max(0.0, elapsed - last_frame_);
  last_frame_ = elapsed;
  ++frames_;
  // Reset at the start of a frame, so calls made between frames count in the totals but not in the
  // per-frame maximum.
  calls_this_frame_ = 0;
  commands_this_frame_ = 0;
  // These loops see the aircraft as the last frame left it, and what they write or command is
  // taken up by advance() in this same frame. Loops of the other phase see the result.
  run_flight_loops(xplm_FlightLoop_Phase_BeforeFlightModel);
  aircraft_.advance(dt);
  run_flight_loops(xplm_FlightLoop_Phase_AfterFlightModel);
  check_learning();
  most_calls_in_a_frame_ = std::max(most_calls_in_a_frame_, calls_this_frame_);
  most_commands_in_a_frame_ = std::max(most_commands_in_a_frame_, commands_this_frame_);
}

void FakeXplane::send_message(int message, std::intptr_t param) {
  if (stage_ != Stage::kEnabled) return;
  print_(std::string("host: ") + message_name(message) + " " + std::to_string(param));
  // Sender 0 is X-Plane itself. The parameter is a number carried in a pointer, not an address to
  // follow.
  library_.entry_points().receive_message(0, message, reinterpret_cast<void*>(param));
}

// File and ICAO code change between the two messages: a plugin that asks while handling
// PLANE_UNLOADED still gets the old aircraft, and while handling PLANE_LOADED the new one.
void FakeXplane::load_aircraft(std::string file, std::string icao) {
  send_message(XPLM_MSG_PLANE_UNLOADED, 0);
  print_("host: aircraft " + file + " (" + icao + ")");
  aircraft_file_ = std::move(file);
  set_icao(icao);
  send_message(XPLM_MSG_PLANE_LOADED, 0);
}

void FakeXplane::set_icao(const std::string& icao) {
  // As X-Plane keeps it: the bytes of the text, the rest zero; not
  // NUL-terminated when the code fills the dataref.
  Dataref* d = aircraft_.find_dataref(ICAO_DATAREF);
  if (d == nullptr) return;
  // One element holds one byte: "ACMT" gives 65, 67, 77, 84 and then zeros, which also wipes out a
  // longer code from before. A code longer than the dataref is cut.
  for (std::size_t i = 0; i < d->values.size(); ++i)
    d->values[i] = i < icao.size() ? static_cast<unsigned char>(icao[i]) : 0;
}

bool FakeXplane::run_command(std::string_view name) {
  Command* c = aircraft_.find_command(name);
  if (c == nullptr) {
    print_("host: no command " + std::string(name) + " to run");
    return false;
  }
  print_("host: run " + c->name);
  // Forgets the last printed write, so the same write made in answer to this command is printed
  // again.
  last_write_.clear();
  dispatch(*c, xplm_CommandBegin);
  // Only handlers see this phase; dispatch() does nothing to the aircraft for it. The host's own
  // runs are not added to commands_, which counts the plugin's.
  dispatch(*c, xplm_CommandContinue);
  dispatch(*c, xplm_CommandEnd);
  return true;
}

void FakeXplane::dispatch(Command& command, int phase) {
  // A disabled plugin's handlers are not called. A handler may unregister
  // handlers: the list is copied first.
  const std::vector<CommandHandler> handlers =
      stage_ == Stage::kEnabled ? handlers_ : std::vector<CommandHandler>{};
  // Calls this command's handlers of one kind in the order of the list; the first to return 0 ends
  // the round.
  auto run = [&](int before) {
    for (const CommandHandler& h : handlers) {
      if (h.command != &command || h.before != before) continue;
      if (h.callback(&command, phase, h.refcon) == 0) return false;
    }
    return true;
  };
  // A before-handler that returns 0 swallows the phase: the aircraft does not act and the
  // after-handlers are not called.
  if (!run(1)) return;
  if (phase == xplm_CommandBegin) {
    aircraft_.begin(command);
  } else if (phase == xplm_CommandEnd) {
    aircraft_.end(command);
  }
  run(0);
}

// Reloads the same aircraft: the plugin gets both messages, while file and ICAO code stay.
void FakeXplane::load_aircraft() {
  send_message(XPLM_MSG_PLANE_UNLOADED, 0);
  send_message(XPLM_MSG_PLANE_LOADED, 0);
}

bool FakeXplane::orphan(std::string_view name) {
  Dataref* d = aircraft_.find_dataref(name);
  if (d == nullptr) return false;
  // Only the flag changes. The handle still belongs to the aircraft, so calls with it are answered
  // and not reported as unknown.
  d->orphaned = true;
  print_("host: " + d->name + " is orphaned");
  return true;
}

bool FakeXplane::register_dataref(const DatarefDeclaration& declaration) {
  // The dataref exists before the message goes out, so a plugin that searches for it in its
  // message handler finds it.
  if (!aircraft_.declare_dataref(declaration)) return false;
  print_("host: " + declaration.name + " registered");
  // The parameter is the new count; the plugin need not read it.
  if (dataref_notifications_) send_message(XPLM_MSG_DATAREFS_ADDED, 1);
  return true;
}

FakeXplane::BeginsAndEnds FakeXplane::begins_and_ends(std::string_view name) const {
  // Looking up with find() leaves the map alone; a name never begun or ended gives zeros and adds
  // no line to the summary.
  const auto it = begins_and_ends_.find(name);
  return it == begins_and_ends_.end() ? BeginsAndEnds{} : it->second;
}

void FakeXplane::watch_flight_loops(std::function<void()> before,
                                    std::function<void(const FlightLoopCall&)> after) {
  before_flight_loop_ = std::move(before);
  after_flight_loop_ = std::move(after);
}

void FakeXplane::run_flight_loops(int phase) {
  if (stage_ != Stage::kEnabled) return;
  // Loops made or destroyed by a callback take effect from the next frame.
  const std::size_t count = loops_.size();
  // Indices stay valid because destroy_flight_loop() only marks loops while a callback runs, and
  // new ones are appended beyond `count`.
  for (std::size_t i = 0; i < count; ++i) {
    FlightLoop& loop = *loops_[i];
    if (loop.destroyed || !loop.scheduled || loop.phase != phase) continue;
    // A loop in frames counts down once per frame in its own phase: an interval of -3 runs it on
    // the third. A loop in seconds runs in the first frame whose time has reached `due`, so it may
    // be late but not early.
    if (loop.in_frames ? --loop.frames_left > 0 : elapsed_ < loop.due) continue;
    // A negative last_call means the loop has not run yet; its first call is told 0 seconds.
    const double since_last = loop.last_call < 0 ? 0 : elapsed_ - loop.last_call;
    const double since_frame = elapsed_ - previous_frame_;
    // Set before the callback, so a loop that reschedules itself relative to its last call counts
    // from this one.
    loop.last_call = elapsed_;
    running_loop_ = &loop;
    if (before_flight_loop_) before_flight_loop_();
    // Taken after the `before` hook, so the difference handed to the `after` hook covers the
    // callback's calls alone.
    const long long calls_before = calls_;
    const auto began = std::chrono::steady_clock::now();
    const float next =
        loop.callback(static_cast<float>(since_last), static_cast<float>(since_frame),
                      ++loop.counter, loop.refcon);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (after_flight_loop_) after_flight_loop_({took, calls_ - calls_before});
    running_loop_ = nullptr;
    ++flight_loop_calls_;
    slowest_flight_loop_ = std::max(slowest_flight_loop_, took);
    if (took > config_.max_flight_loop_seconds) {
      const std::string what = "a flight-loop callback took " + format_value(took) + " s";
      if (config_.slow_flight_loop_is_problem) {
        problem(what);
      } else {
        print_("host: " + what);
      }
    }
    // The returned interval has the last word: it replaces whatever the callback scheduled for its
    // own loop, and 0 stops the loop.
    if (!loop.destroyed) schedule(loop, next, elapsed_);
  }
  // Loops destroyed from within callbacks are freed here, once the walk over the list is over.
  std::erase_if(loops_, [this](const auto& loop) {
    return loop->destroyed && loop.get() != running_loop_;
  });
}

// Follows X-Plane's convention for intervals. With `from` 10.0, an interval of 0.5 is due at 10.5,
// -2 runs on the second frame, and 0 leaves the loop in place but idle.
void FakeXplane::schedule(FlightLoop& loop, double interval, double from) {
  loop.scheduled = interval != 0;
  loop.in_frames = interval < 0;
  loop.frames_left = interval < 0 ? static_cast<int>(-interval) : 0;
  loop.due = from + interval;
}

void FakeXplane::print_summary() {
  char line[512];
  std::snprintf(
      line, sizeof line,
      "host: summary: X-Plane %d, loads %d, frames %lld, flight-loop calls %lld, "
      "slowest flight loop %.2f ms, XPLM calls %lld (most in one frame %lld), "
      "commands %lld (most in one frame %lld), writes %lld, Log.txt lines %lld, "
      "manners problems %d",
      config_.xplane_version, loads_, frames_, flight_loop_calls_,
      slowest_flight_loop_ * 1000, calls_, most_calls_in_a_frame_, commands_,
      most_commands_in_a_frame_, writes_, log_lines_, problems_);
  print_(line);
  for (const auto& [name, counts] : begins_and_ends_) {
    print_("host: " + name + ": begins " + std::to_string(counts.begins) + ", ends " +
           std::to_string(counts.ends));
  }
  print_(problems_ == 0 ? "host: manners ok" : "host: manners FAILED");
}

// Every occurrence counts, but each text is printed once: a fault repeated in 100 frames gives one
// line and adds 100 to the total.
void FakeXplane::problem(const std::string& what) {
  ++problems_;
  if (problems_seen_.insert(what).second) print_("manners: " + what);
}

// Counts the call first, so one made at the wrong time is in the totals too. `cleanup` marks calls
// that are allowed during XPluginStop; between XPluginStart and XPluginEnable none is.
void FakeXplane::admit(const char* function, bool cleanup) {
  ++calls_;
  ++calls_this_frame_;
  if (std::this_thread::get_id() != main_thread_)
    problem(std::string(function) + " called off X-Plane's main thread");
  switch (stage_) {
    case Stage::kStarting:
    case Stage::kEnabling:
    case Stage::kEnabled:
    case Stage::kDisabling: return;
    case Stage::kStopping:
      if (!cleanup) problem(std::string(function) + " called during XPluginStop");
      return;
    case Stage::kDisabled:
    case Stage::kStopped:
      problem(std::string(function) + " called after XPluginDisable");
      return;
    case Stage::kNone:
    case Stage::kStarted:
      problem(std::string(function) + " called while the plugin is not running");
      return;
  }
}

void FakeXplane::debug_string(const char* text) {
  if (text == nullptr) return;
  // A line may come in pieces: "brenlow: a" and then "b\nbrenlow: c" prints "brenlow: ab" and
  // keeps "brenlow: c" for the next call. The prefix is therefore checked on whole lines.
  log_partial_ += text;
  for (std::size_t end; (end = log_partial_.find('\n')) != std::string::npos;) {
    const std::string line = log_partial_.substr(0, end);
    log_partial_.erase(0, end + 1);
    ++log_lines_;
    print_(line);
    if (line.rfind("brenlow: ", 0) != 0)
      problem("a Log.txt line does not start with \"brenlow: \"");
  }
}

void* FakeXplane::find_dataref(const char* name) {
  return name == nullptr ? nullptr : aircraft_.find_dataref(name);
}

int FakeXplane::dataref_types(void* ref) {
  const Dataref* d = dataref(ref, "XPLMGetDataRefTypes");
  return d == nullptr ? xplmType_Unknown : d->types;
}

int FakeXplane::is_good(void* ref) {
  const Dataref* d = dataref(ref, "XPLMIsDataRefGood");
  return d != nullptr && !d->orphaned ? 1 : 0;
}

int FakeXplane::can_write(void* ref) {
  const Dataref* d = dataref(ref, "XPLMCanWriteDataRef");
  return d != nullptr && d->writable ? 1 : 0;
}

double FakeXplane::get_scalar(void* ref, int type, const char* function) {
  const Dataref* d = dataref(ref, function);
  count_read();
  // Nothing is converted between types: reading an int-only dataref as a float gives 0.
  if (d == nullptr || d->orphaned || (d->types & type) == 0) return 0;
  return d->values[0];
}

int FakeXplane::get_array(void* ref, int type, double* out, int offset, int max,
                          const char* function) {
  const Dataref* d = dataref(ref, function);
  if (d == nullptr || d->orphaned || (d->types & type) == 0) return 0;
  const int size = static_cast<int>(d->values.size());
  // A null buffer asks for the length, so offset and max are not looked at.
  if (out == nullptr) return size;
  count_read();
  if (offset < 0 || offset >= size || max <= 0) {
    problem(std::string(function) + " past the end of " + d->name);
    return 0;
  }
  // A read that begins inside the array is cut at its end: size 8, offset 6 and max 4 give 2
  // elements.
  const int n = std::min(max, size - offset);
  for (int i = 0; i < n; ++i) out[i] = d->values[static_cast<std::size_t>(offset + i)];
  return n;
}

void FakeXplane::set_scalar(void* ref, int type, double value, const char* function) {
  Dataref* d = dataref(ref, function);
  if (d == nullptr || (d->types & type) == 0) return;
  if (!std::isfinite(value)) {
    problem(std::string(function) + " of a value that is not finite to " + d->name);
    return;
  }
  // Index -1 prints the name without brackets. The line comes before the aircraft decides, so a
  // write it ignores is logged as well, marked as ignored.
  print_write(*d, -1, value);
  aircraft_.write(*d, 0, value);
}

void FakeXplane::set_array(void* ref, int type, const double* values, int offset,
                           int count, const char* function) {
  Dataref* d = dataref(ref, function);
  if (d == nullptr || (d->types & type) == 0 || values == nullptr) return;
  const int size = static_cast<int>(d->values.size());
  // Unlike a read, a write that is too long is refused whole: with size 8 and offset 6, a count of
  // 2 passes and 3 does not.
  if (offset < 0 || count > size - offset) {
    problem(std::string(function) + " past the end of " + d->name);
    return;
  }
  // All values are checked before the first is written, so one bad value leaves the whole array as
  // it was.
  if (!std::all_of(values, values + count, [](double v) { return std::isfinite(v); })) {
    problem(std::string(function) + " of a value that is not finite to " + d->name);
    return;
  }
  for (int i = 0; i < count && offset + i < size; ++i) {
    if (offset + i >= 0) {
      print_write(*d, offset + i, values[i]);
      aircraft_.write(*d, offset + i, values[i]);
    }
  }
}

void FakeXplane::print_write(const Dataref& d, int index, double value) {
  ++writes_;
  std::string line = "write " + d.name;
  if (index >= 0) line.append("[").append(std::to_string(index)).append("]");
  line += " = " + format_value(value);
  if (d.orphaned) {
    line += " (orphaned: ignored)";
  } else if (!d.writable) {
    line += " (read-only: ignored)";
  }
  // Only a repeat of the line just before is left out: A, A, B, A prints A, B, A. writes_ has
  // counted all four by then.
  if (line == last_write_) return;
  last_write_ = line;
  print_(line);
}

void* FakeXplane::find_command(const char* name) {
  return name == nullptr ? nullptr : aircraft_.find_command(name);
}

void FakeXplane::command_once(void* ref) {
  Command* c = command(ref, "XPLMCommandOnce");
  if (c == nullptr) return;
  ++commands_;
  ++commands_this_frame_;
  last_write_.clear();
  print_("command once " + c->name);
  // Begin and end follow at once with no continue phase, and begins_and_ends_ stays untouched, as
  // it is kept for explicitly held commands.
  dispatch(*c, xplm_CommandBegin);
  dispatch(*c, xplm_CommandEnd);
}

void FakeXplane::command_begin(void* ref) {
  Command* c = command(ref, "XPLMCommandBegin");
  if (c == nullptr) return;
  ++commands_;
  ++commands_this_frame_;
  last_write_.clear();
  print_("begin " + c->name);
  ++begins_and_ends_[c->name].begins;
  // Asked before dispatch(), which makes the command held. A second begin is reported but still
  // carried out.
  if (c->held > 0)
    problem("XPLMCommandBegin of " + c->name + ", which the plugin already holds");
  dispatch(*c, xplm_CommandBegin);
}

void FakeXplane::command_end(void* ref) {
  Command* c = command(ref, "XPLMCommandEnd");
  if (c == nullptr) return;
  print_("end " + c->name);
  // Counted before the check below, so a stray end shows in the summary as more ends than begins.
  ++begins_and_ends_[c->name].ends;
  // A stray end stops here and reaches neither the handlers nor the aircraft.
  if (c->held == 0) {
    problem("XPLMCommandEnd of " + c->name + " without a XPLMCommandBegin");
    return;
  }
  dispatch(*c, xplm_CommandEnd);
}

void* FakeXplane::create_flight_loop(const XPLMCreateFlightLoop_t* params) {
  // A structSize below this header's means the caller's struct may be shorter, so its later fields
  // are not read.
  if (params == nullptr || params->structSize < static_cast<int>(sizeof *params) ||
      params->callbackFunc == nullptr) {
    problem("XPLMCreateFlightLoop with a bad XPLMCreateFlightLoop_t");
    return nullptr;
  }
  if (params->phase == xplm_FlightLoop_Phase_AfterFlightModel)
    problem(
        "a flight loop in the after-flight-model phase (not for initialisation or "
        "making resources)");
  auto loop = std::make_unique<FlightLoop>();
  loop->callback = params->callbackFunc;
  loop->refcon = params->refcon;
  loop->phase = params->phase;
  loops_.push_back(std::move(loop));
  // The handle is the loop's own address, which stays the same when the list grows because the
  // list holds pointers.
  return loops_.back().get();
}

void FakeXplane::destroy_flight_loop(void* id) {
  FlightLoop* loop = flight_loop(id);
  if (loop == nullptr) {
    problem("XPLMDestroyFlightLoop of a flight loop that does not exist");
    return;
  }
  if (loop == running_loop_)
    problem("a flight loop destroyed from inside its own callback");
  loop->destroyed = true;
  // While a callback runs, the loop is only marked: erasing it would shift the list
  // run_flight_loops() is walking and could free the very loop being called.
  if (running_loop_ == nullptr)
    std::erase_if(loops_, [loop](const auto& l) { return l.get() == loop; });
}

void FakeXplane::schedule_flight_loop(void* id, float interval, int relative_to_now) {
  FlightLoop* loop = flight_loop(id);
  if (loop == nullptr) {
    problem("XPLMScheduleFlightLoop of a flight loop that does not exist");
    return;
  }
  // For a loop last called at 10.0, an interval of 0.5 set at 10.3 is due at 10.8 relative to now,
  // else at 10.5. A loop not called yet has no last call and counts from now.
  schedule(*loop, interval,
           relative_to_now != 0 || loop->last_call < 0 ? elapsed_ : loop->last_call);
}

void FakeXplane::register_flight_loop(XPLMFlightLoop_f callback, float interval,
                                      void* refcon) {
  XPLMCreateFlightLoop_t params{static_cast<int>(sizeof params),
                                xplm_FlightLoop_Phase_BeforeFlightModel, callback,
                                refcon};
  auto* loop = static_cast<FlightLoop*>(create_flight_loop(&params));
  if (loop == nullptr) return;
  // Marks the loop as one that unregister_flight_loop() may find by callback and refcon; this
  // older call hands out no handle.
  loop->legacy = true;
  schedule(*loop, interval, elapsed_);
}

void FakeXplane::unregister_flight_loop(XPLMFlightLoop_f callback, void* refcon) {
  for (const auto& loop : loops_) {
    if (loop->legacy && !loop->destroyed && loop->callback == callback &&
        loop->refcon == refcon) {
      destroy_flight_loop(loop.get());
      // Leaves at once, because destroying the loop may have erased it from the list being walked.
      // Of two equal registrations only the first goes.
      return;
    }
  }
  problem("XPLMUnregisterFlightLoopCallback of a callback that is not registered");
}

float FakeXplane::elapsed_time() { return static_cast<float>(config_.uptime + elapsed_); }

void FakeXplane::system_path(char* out) { copy_out(out, PATH_SIZE, config_.system_path); }

int FakeXplane::my_id() { return PLUGIN_ID; }

// For any other id the buffers are emptied, so the caller does not read stale text. The
// description is empty even for the plugin itself.
void FakeXplane::plugin_info(int plugin, char* name, char* path, char* signature,
                             char* description) {
  const bool ours = plugin == PLUGIN_ID;
  copy_out(name, NAME_SIZE, ours ? name_ : "");
  copy_out(path, PATH_SIZE, ours ? config_.plugin_path : "");
  copy_out(signature, NAME_SIZE, ours ? signature_ : "");
  copy_out(description, NAME_SIZE, "");
}

void FakeXplane::versions(int* xplane, int* xplm, int* host) {
  const bool v12 = config_.xplane_version >= 12;
  if (xplane != nullptr) *xplane = v12 ? 12100 : 11550;
  if (xplm != nullptr) *xplm = v12 ? 411 : 303;
  if (host != nullptr) *host = 1;  // X-Plane
}

int FakeXplane::has_feature(const char* feature) {
  if (feature == nullptr) return 0;
  if (std::strcmp(feature, "XPLM_USE_NATIVE_PATHS") == 0) return 1;
  return config_.xplane_version >= 12 && std::strcmp(feature, DATAREF_NOTIFICATIONS) == 0
             ? 1
             : 0;
}

void FakeXplane::enable_feature(const char* feature, int enable) {
  // has_feature() goes first: it rejects null, which strcmp must not get, and the notifications
  // before X-Plane 12. Enabling native paths changes nothing here.
  if (has_feature(feature) != 0 && std::strcmp(feature, DATAREF_NOTIFICATIONS) == 0)
    dataref_notifications_ = enable != 0;
}

int FakeXplane::get_bytes(void* ref, void* out, int offset, int max) {
  const Dataref* d = dataref(ref, "XPLMGetDatab");
  if (d == nullptr || d->orphaned || (d->types & xplmType_Data) == 0) return 0;
  const int size = static_cast<int>(d->values.size());
  if (out == nullptr) return size;
  // Unlike get_array(), a range outside the data just gives 0 and is not held against the plugin.
  // What is copied gets no terminating NUL.
  if (offset < 0 || offset >= size || max <= 0) return 0;
  const int n = std::min(max, size - offset);
  auto* bytes = static_cast<unsigned char*>(out);
  for (int i = 0; i < n; ++i)
    bytes[i] =
        static_cast<unsigned char>(d->values[static_cast<std::size_t>(offset + i)]);
  return n;
}

void FakeXplane::nth_aircraft_model(int index, char* file, char* path) {
  // Index 0 is the user's aircraft; any other index gets empty strings.
  const bool user = index == 0;
  // A path names the .acf where it is (an aircraft folder written by a test
  // or the demo); a file name alone, one in Laminar Research's folder.
  const auto slash = aircraft_file_.find_last_of("/\\");
  if (slash != std::string::npos) {
    copy_out(file, NAME_SIZE, user ? aircraft_file_.substr(slash + 1) : "");
    copy_out(path, PATH_SIZE, user ? aircraft_file_ : "");
    return;
  }
  // A bare "Trainer.acf" is placed in a folder named after its stem, "Trainer/Trainer.acf".
  // Nothing is put between system_path and "Aircraft", so the configured path has to end with its
  // separator.
  const std::string stem = aircraft_file_.substr(0, aircraft_file_.rfind('.'));
  copy_out(file, NAME_SIZE, user ? aircraft_file_ : "");
  copy_out(path, PATH_SIZE,
           user ? config_.system_path + "Aircraft/Laminar Research/" + stem + "/" +
                      aircraft_file_
                : "");
}

// Only compares addresses, so a stale or invented id is not dereferenced. A destroyed loop is no
// longer found, even while it waits in the list to be freed.
FakeXplane::FlightLoop* FakeXplane::flight_loop(void* id) {
  for (const auto& loop : loops_) {
    if (loop.get() == id && !loop->destroyed) return loop.get();
  }
  return nullptr;
}

Dataref* FakeXplane::dataref(void* ref, const char* function) {
  if (ref == nullptr) return nullptr;  // X-Plane answers 0 and ignores writes
  // A handle X-Plane never gave out may crash X-Plane.
  auto* d = static_cast<Dataref*>(ref);
  // The cast pointer is only looked up here; callers read through it once the aircraft has
  // recognised it.
  if (!aircraft_.owns(d)) {
    problem(std::string(function) + " with a handle XPLMFindDataRef did not give");
    return nullptr;
  }
  return d;
}

Command* FakeXplane::command(void* ref, const char* function) {
  // A null command is a problem, whereas dataref() lets a null handle pass without a word.
  if (ref == nullptr) {
    problem(std::string(function) + "(nullptr)");
    return nullptr;
  }
  auto* c = static_cast<Command*>(ref);
  if (!aircraft_.owns(c)) {
    problem(std::string(function) + " with a handle XPLMFindCommand did not give");
    return nullptr;
  }
  return c;
}

}  // namespace brenlow::xplane_host
