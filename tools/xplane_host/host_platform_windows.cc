// The fake X-Plane's program on Windows.

#include <windows.h>
// CommandLineToArgvW.
#include <shellapi.h>

#include "tools/xplane_host/host_platform.h"
#include "xplane/plugin/utf8_path.h"

namespace brenlow::xplane_host {
namespace {

void (*stop_handler)() = nullptr;

// Runs on a thread of its own, which Windows starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: stop_handler(); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

const char* plugin_platform_folder() { return "win_x64"; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(xplane::utf8_of(std::filesystem::path(wide[i])));
  LocalFree(wide);
  return arguments;
}

void on_stop_request(void (*stop)()) {
  stop_handler = stop;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace brenlow::xplane_host
