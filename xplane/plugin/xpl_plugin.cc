// XplPlugin.

#include "xplane/plugin/xpl_plugin.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "xplane/plugin/utf8_path.h"

namespace brenlow::xplane {
namespace {

// X-Plane calls this; nothing may escape it.
float flight_loop_callback(float, float, int, void* refcon) {
  static bool error_logged = false;
  try {
    return static_cast<XplPlugin*>(refcon)->on_flight_loop();
  } catch (...) {
    if (!error_logged) {
      error_logged = true;
      XPLMDebugString("brenlow: error in the flight loop (further ones not logged)\n");
    }
  }
  return -1.0f;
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
  return flight_loop_ != nullptr;
}

bool XplPlugin::enable() {
  peer_ = std::make_unique<Peer>(
      sim_,
      [this](std::string_view datagram) { socket_.send_loopback(STATE_PORT, datagram); },
      PeerTiming{}, BRENLOW_VERSION);
  load_mapping_file();
  port_taken_logged_ = false;
  hello_pending_ = false;
  bind_socket();
  // The look-ups wait for the first flight loop: aircraft and other plugins
  // may not have made their datarefs yet.
  resolve_pending_ = true;
  XPLMScheduleFlightLoop(flight_loop_, -1.0f, 1);
  return true;
}

void XplPlugin::disable() {
  socket_.close();
  if (peer_) {
    peer_->release();
    peer_.reset();
  }
}

void XplPlugin::stop() {
  if (peer_) disable();
  if (flight_loop_ != nullptr) {
    XPLMDestroyFlightLoop(flight_loop_);
    flight_loop_ = nullptr;
  }
}

void XplPlugin::receive_message(XPLMPluginID, int message, void* param) {
  // A custom aircraft brings its own commands and datarefs; they exist by the
  // next flight loop.
  if (message == XPLM_MSG_PLANE_LOADED && reinterpret_cast<std::intptr_t>(param) == 0) {
    resolve_pending_ = true;
    hello_pending_ = true;
  }
}

float XplPlugin::on_flight_loop() {
  if (!peer_) return 0.0f;  // disabled: pause until Enable schedules it again
  if (resolve_pending_) {
    resolve_pending_ = false;
    peer_->resolve();
  }
  if (!socket_.is_open() && sim_.now() >= next_bind_attempt_) bind_socket();
  // After the resolve, so that the full report it asks for is of the
  // aircraft now loaded; one hello for a bind and a load in the same frame.
  if (hello_pending_ && socket_.is_open()) {
    hello_pending_ = false;
    peer_->hello();
  }
  drain_socket();
  peer_->tick();
  return -1.0f;
}

void XplPlugin::bind_socket() {
  std::string error;
  const UdpSocket::Bound bound = socket_.bind_loopback(COMMAND_PORT, &error);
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
  }
}

void XplPlugin::load_mapping_file() {
  char plugin_path[1024] = {};
  XPLMGetPluginInfo(XPLMGetMyID(), nullptr, plugin_path, nullptr, nullptr);
  // .../Resources/plugins/brenlow/lin_x64/brenlow.xpl -> .../brenlow/mapping.json
  // (win_x64\brenlow.xpl on Windows). Native paths are UTF-8 everywhere; on
  // Windows a path that is not (which X-Plane never gives) fails to convert.
  std::filesystem::path file;
  std::string shown;
  try {
    file = path_from_utf8(plugin_path).parent_path().parent_path() / "mapping.json";
    shown = utf8_of(file);
  } catch (const std::exception&) {
    sim_.log("the plugin's path is not UTF-8; mapping.json not read");
    return;
  }
  std::error_code ec;
  if (plugin_path[0] == '\0' || !std::filesystem::is_regular_file(file, ec)) return;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > MAX_MAPPING_FILE_SIZE) {
    sim_.log(shown + " is larger than 1 MiB or unreadable; not read");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    sim_.log(shown + " cannot be read; not read");
    return;
  }
  sim_.log("mapping from " + shown);
  peer_->load_mapping(text);
}

}  // namespace brenlow::xplane
