// The fake X-Plane's program on POSIX.

#include <signal.h>

#include "tools/xplane_host/host_platform.h"

namespace brenlow::xplane_host {
namespace {

// Supplies the POSIX side of the host program: the plugin folder's name, the arguments passed on
// unchanged, and SIGINT and SIGTERM routed to one stored function.
void (*stop_handler)() = nullptr;

extern "C" void on_signal(int) { stop_handler(); }

}  // namespace

const char* plugin_platform_folder() { return "lin_x64"; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void on_stop_request(void (*stop)()) {
  // Stored before the handlers are installed, since a signal arriving in between would call a null
  // pointer.
  stop_handler = stop;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace brenlow::xplane_host
