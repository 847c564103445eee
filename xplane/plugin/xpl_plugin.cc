// XplPlugin.

#include "xplane/plugin/xpl_plugin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "xplane/core/mapping_source.h"
#include "xplane/core/status.h"
#include "xplane/plugin/utf8_path.h"

namespace brenlow::xplane {
namespace {

// X-Plane calls this; nothing may escape it.
float flight_loop_callback(float since_last_call, float, int, void* refcon) {
  static bool error_logged = false;
  try {
    return static_cast<XplPlugin*>(refcon)->on_flight_loop(since_last_call);
  } catch (...) {
    if (!error_logged) {
      error_logged = true;
      XPLMDebugString("brenlow: error in the flight loop (further ones not logged)\n");
    }
  }
  return -1.0f;
}

// brenlow/reload_mapping: a key, a joystick button or the menu item. The
// reload itself waits for the next flight loop.
int reload_handler(XPLMCommandRef, XPLMCommandPhase phase, void* refcon) {
  if (phase == xplm_CommandBegin) static_cast<XplPlugin*>(refcon)->ask_reload();
  return 0;  // ours alone: nothing else handles it
}

// The menu's one item with a handler of its own: "Learn what I flip" (the
// others run commands or are disabled). The choice waits for the next
// flight loop.
int learn_item_ref = 0;
void menu_handler(void* menu_ref, void* item_ref) {
  if (item_ref == &learn_item_ref && menu_ref != nullptr)
    static_cast<XplPlugin*>(menu_ref)->ask_learn();
}

/// `text` with spaces at either end and everything from a NUL on cut off.
std::string_view trimmed(const char* text, std::size_t size) {
  std::string_view t(text, size);
  t = t.substr(0, t.find('\0'));
  const auto first = t.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

void copy_out(char* out, const char* text) {
  // X-Plane's buffers hold 256 bytes.
  std::snprintf(out, 256, "%s", text);
}

}  // namespace

bool XplPlugin::start(char* name, char* signature, char* description) {
  copy_out(name, PLUGIN_NAME);
  copy_out(signature, PLUGIN_SIGNATURE);
  copy_out(description, PLUGIN_DESCRIPTION);
  // Paths in POSIX form, UTF-8, on every platform.
  if (XPLMHasFeature("XPLM_USE_NATIVE_PATHS") != 0)
    XPLMEnableFeature("XPLM_USE_NATIVE_PATHS", 1);
  // X-Plane 12 then says when datarefs are added (XPLM_MSG_DATAREFS_ADDED):
  // an aircraft's plugin may make its own after the aircraft has loaded.
  if (XPLMHasFeature("XPLM_WANTS_DATAREF_NOTIFICATIONS") != 0)
    XPLMEnableFeature("XPLM_WANTS_DATAREF_NOTIFICATIONS", 1);

  XPLMCreateFlightLoop_t params{};
  params.structSize = sizeof params;
  params.phase = xplm_FlightLoop_Phase_BeforeFlightModel;
  params.callbackFunc = flight_loop_callback;
  params.refcon = this;
  flight_loop_ = XPLMCreateFlightLoop(&params);

  int xplane_version = 0;
  int xplm_version = 0;
  int host = 0;
  XPLMGetVersions(&xplane_version, &xplm_version, &host);
  char line[160];
  std::snprintf(line, sizeof line, "loaded %s (X-Plane %d, XPLM %d)", BRENLOW_VERSION,
                xplane_version, xplm_version);
  sim_.log(line);
  if (flight_loop_ == nullptr) return false;
  reload_command_ = XPLMCreateCommand(RELOAD_COMMAND, RELOAD_DESCRIPTION);
  if (reload_command_ != nullptr) {
    XPLMRegisterCommandHandler(reload_command_, reload_handler, 1, this);
    handler_registered_ = true;
  }
  make_menu();
  return true;
}

void XplPlugin::make_menu() {
  plugins_menu_ = XPLMFindPluginsMenu();
  if (plugins_menu_ == nullptr) return;
  plugins_item_ = XPLMAppendMenuItem(plugins_menu_, PLUGIN_NAME, nullptr, 0);
  if (plugins_item_ < 0) return;
  menu_ = XPLMCreateMenu(PLUGIN_NAME, plugins_menu_, plugins_item_, menu_handler, this);
  if (menu_ == nullptr) return;
  status_shown_.fill('\0');
  // X-Plane may start the plugin disabled (Plugin Admin): no Enable comes.
  std::snprintf(status_shown_.data(), status_shown_.size(), "Status: disabled");
  status_item_ = XPLMAppendMenuItem(menu_, status_shown_.data(), nullptr, 0);
  if (status_item_ >= 0) XPLMEnableMenuItem(menu_, status_item_, 0);
  if (reload_command_ != nullptr)
    XPLMAppendMenuItemWithCommand(menu_, RELOAD_ITEM, reload_command_);
  learn_item_ = XPLMAppendMenuItem(menu_, LEARN_ITEM, &learn_item_ref, 0);
  learn_checked_ = false;
  if (learn_item_ >= 0) XPLMCheckMenuItem(menu_, learn_item_, xplm_Menu_Unchecked);
}

void XplPlugin::show_learning() {
  const bool on = peer_ != nullptr && peer_->learning();
  if (on == learn_checked_ || menu_ == nullptr || learn_item_ < 0) return;
  learn_checked_ = on;
  XPLMCheckMenuItem(menu_, learn_item_, on ? xplm_Menu_Checked : xplm_Menu_Unchecked);
}

void XplPlugin::remove_menu() {
  if (menu_ != nullptr) XPLMDestroyMenu(menu_);
  menu_ = nullptr;
  status_item_ = -1;
  learn_item_ = -1;
  if (plugins_menu_ != nullptr && plugins_item_ >= 0)
    XPLMRemoveMenuItem(plugins_menu_, plugins_item_);
  plugins_item_ = -1;
  plugins_menu_ = nullptr;
}

void XplPlugin::show_status(const char* text) {
  if (menu_ == nullptr || status_item_ < 0) return;
  if (std::strncmp(text, status_shown_.data(), status_shown_.size()) == 0) return;
  std::snprintf(status_shown_.data(), status_shown_.size(), "%s", text);
  XPLMSetMenuItemName(menu_, status_item_, status_shown_.data(), 0);
}

void XplPlugin::update_status() {
  StatusFacts facts;
  facts.enabled = peer_ != nullptr;
  if (peer_) {
    facts.port = socket_.is_open()                        ? StatusFacts::Port::kListening
                 : last_bind_ == UdpSocket::Bound::kTaken ? StatusFacts::Port::kTaken
                                                          : StatusFacts::Port::kFailed;
    if (const auto heard = peer_->last_heard()) facts.heard_ago = sim_.now() - *heard;
    facts.profile = peer_->profile();
    facts.problems = peer_->mapping_problems();
  }
  StatusText text;
  status_text(facts, text);
  show_status(text.data());
}

bool XplPlugin::enable() {
  peer_ = std::make_unique<Peer>(
      sim_,
      [this](std::string_view datagram) { socket_.send_loopback(STATE_PORT, datagram); },
      PeerTiming{}, BRENLOW_VERSION);
  mapping_read_ = false;
  load_mapping_file();
  port_taken_logged_ = false;
  hello_pending_ = false;
  reload_pending_ = false;
  learn_pending_ = false;
  next_status_ = 0;
  bind_socket();
  // The look-ups wait for the first flight loop: aircraft and other plugins
  // may not have made their datarefs yet.
  resolve_pending_ = true;
  cockpit_pending_ = true;
  XPLMScheduleFlightLoop(flight_loop_, -1.0f, 1);
  show_status("Status: starting");  // until the first flight loop
  return true;
}

void XplPlugin::disable() {
  // Released before the socket closes: brenlow hears that learning stopped.
  if (peer_) peer_->release();
  socket_.close();
  peer_.reset();
  update_status();
  show_learning();
}

void XplPlugin::stop() {
  if (peer_) disable();
  if (flight_loop_ != nullptr) {
    XPLMDestroyFlightLoop(flight_loop_);
    flight_loop_ = nullptr;
  }
  // A reload of the plugin makes them again: none may stay behind.
  remove_menu();
  if (handler_registered_) {
    XPLMUnregisterCommandHandler(reload_command_, reload_handler, 1, this);
    handler_registered_ = false;
  }
  reload_command_ = nullptr;
}

void XplPlugin::receive_message(XPLMPluginID, int message, void* param) {
  // A custom aircraft brings its own commands and datarefs; they exist by the
  // next flight loop.
  if (message == XPLM_MSG_PLANE_LOADED && reinterpret_cast<std::intptr_t>(param) == 0) {
    resolve_pending_ = true;
    hello_pending_ = true;
    cockpit_pending_ = true;
    if (peer_) peer_->aircraft_loaded();
  } else if (message == XPLM_MSG_DATAREFS_ADDED && peer_) {
    peer_->datarefs_added();
  }
}

float XplPlugin::on_flight_loop(float since_last_call) {
  sim_.advance(since_last_call);
  if (!peer_) return 0.0f;  // disabled: pause until Enable schedules it again
  if (reload_pending_) {
    reload_pending_ = false;
    load_mapping_file();
    resolve_pending_ = true;
  }
  if (resolve_pending_) {
    resolve_pending_ = false;
    resolve();
  }
  if (!socket_.is_open() && sim_.now() >= next_bind_attempt_) bind_socket();
  // After the resolve, so that the full report it asks for is of the
  // aircraft now loaded; one hello for a bind and a load in the same frame.
  if (hello_pending_ && socket_.is_open()) {
    hello_pending_ = false;
    peer_->hello();
  }
  drain_socket();
  if (learn_pending_) {
    learn_pending_ = false;
    peer_->learn(!peer_->learning());
  }
  peer_->tick();
  show_learning();
  if (sim_.now() >= next_status_) {
    next_status_ = sim_.now() + STATUS_PERIOD_SECONDS;
    update_status();
  }
  return -1.0f;
}

void XplPlugin::resolve() {
  // The user's aircraft: its .acf file's name, and its ICAO code (text in a
  // byte dataref, not NUL-terminated when it fills its 40 bytes).
  std::array<char, 256> file{};
  std::array<char, 512> path{};
  XPLMGetNthAircraftModel(0, file.data(), path.data());
  file.back() = '\0';
  std::array<char, 41> icao{};
  int icao_size = 0;
  if (XPLMDataRef ref = XPLMFindDataRef("sim/aircraft/view/acf_ICAO"))
    icao_size = std::clamp(XPLMGetDatab(ref, icao.data(), 0, 40), 0, 40);
  peer_->resolve(trimmed(file.data(), std::strlen(file.data())),
                 trimmed(icao.data(), static_cast<std::size_t>(icao_size)));
  // Its cockpit, once per load (not at a reload of the mapping).
  if (cockpit_pending_) {
    cockpit_pending_ = false;
    path.back() = '\0';
    try {
      if (path[0] == '\0') throw std::invalid_argument("no path");
      peer_->read_cockpit(path_from_utf8(path.data()));
    } catch (const std::exception&) {
      sim_.log("cockpit: not read: the aircraft's path is not UTF-8");
    }
  }
}

void XplPlugin::bind_socket() {
  std::string error;
  const UdpSocket::Bound bound = socket_.bind_loopback(COMMAND_PORT, &error);
  last_bind_ = bound;
  if (bound == UdpSocket::Bound::kOk) {
    sim_.log("listening on 127.0.0.1:5050");
    hello_pending_ = true;
    return;
  }
  next_bind_attempt_ = sim_.now() + RETRY_BIND_SECONDS;
  if (port_taken_logged_) return;
  port_taken_logged_ = true;
  if (bound == UdpSocket::Bound::kTaken) {
    sim_.log("port 5050 is taken (" + error + "); trying again every 5 s");
  } else {
    sim_.log("cannot listen on 127.0.0.1:5050 (" + error + "); trying again every 5 s");
  }
}

void XplPlugin::drain_socket() {
  for (int i = 0; i < MAX_DATAGRAMS_PER_FRAME; ++i) {
    std::size_t size = 0;
    const UdpSocket::Received received = socket_.receive(buffer_, &size);
    if (received == UdpSocket::Received::kNothing) return;
    if (received == UdpSocket::Received::kDatagram)
      peer_->handle_datagram(std::string_view(buffer_.data(), size));
    if (received == UdpSocket::Received::kCut) peer_->datagram_cut();
  }
}

void XplPlugin::load_mapping_file() {
  char plugin_path[1024] = {};
  XPLMGetPluginInfo(XPLMGetMyID(), nullptr, plugin_path, nullptr, nullptr);
  // .../Resources/plugins/brenlow/lin_x64/brenlow.xpl -> .../brenlow/mapping.json
  // (win_x64\brenlow.xpl on Windows). Native paths are UTF-8 everywhere; on
  // Windows a path that is not (which X-Plane never gives) fails to convert.
  std::filesystem::path folder;
  try {
    if (plugin_path[0] == '\0') throw std::invalid_argument("no path");
    folder = path_from_utf8(plugin_path).parent_path().parent_path();
  } catch (const std::exception&) {
    sim_.log("the plugin's path is not UTF-8; mapping.json not read");
    return;
  }
  const MappingSource source = read_mapping_source(folder);
  switch (source.found) {
    case MappingSource::Found::kNone:
      sim_.log(mapping_read_ ? source.path + " is gone: the built-in mapping from now on"
                             : "no mapping.json at " + source.path +
                                   ": the built-in mapping (mapping.json is optional)");
      peer_->forget_mapping();
      mapping_read_ = false;
      break;
    case MappingSource::Found::kUnreadable: peer_->mapping_unreadable(source.why); break;
    case MappingSource::Found::kText: {
      sim_.log("mapping from " + source.path);
      if (source.had_bom)
        sim_.log("mapping.json starts with a byte-order mark: read without it");
      const int problems = peer_->load_mapping(source.text);
      sim_.log(problems == 0   ? std::string("mapping.json read: no problems")
               : problems == 1 ? std::string("mapping.json read: 1 problem (above)")
                               : "mapping.json read: " + std::to_string(problems) +
                                     " problems (above)");
      mapping_read_ = true;
      break;
    }
  }
  for (const std::string& line : source.misplaced) peer_->mapping_problem(line);
}

}  // namespace brenlow::xplane
