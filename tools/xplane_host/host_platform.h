// What the fake X-Plane's program does differently on POSIX
// (host_platform_posix.cc) and Windows (host_platform_windows.cc).

#ifndef BRENLOW_TOOLS_XPLANE_HOST_HOST_PLATFORM_H_
#define BRENLOW_TOOLS_XPLANE_HOST_HOST_PLATFORM_H_

#include <string>
#include <vector>

namespace brenlow::xplane_host {

/// The folder of X-Plane's plugin folders that holds this system's plugin:
/// "lin_x64" or "win_x64".
const char* plugin_platform_folder();

/// The command line's arguments as UTF-8, on Windows too (where `argv` is in
/// the local code page and loses letters beyond it).
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// Calls `stop` (from another thread or a signal handler: it may only set a
/// flag) when the user asks the program to end: SIGINT or SIGTERM, Ctrl-C,
/// Ctrl-Break or the console closing on Windows.
void on_stop_request(void (*stop)());

}  // namespace brenlow::xplane_host

#endif  // BRENLOW_TOOLS_XPLANE_HOST_HOST_PLATFORM_H_
