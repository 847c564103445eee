// PluginLibrary on Windows: LoadLibraryW, GetProcAddress, FreeLibrary.

#include "tools/xplane_host/plugin_library.h"

#include <windows.h>

#include <system_error>

#include "xplane/plugin/utf8_path.h"

namespace brenlow::xplane_host {
namespace {

template <typename F>
bool find(HMODULE module, const char* name, F* out, std::string* missing) {
  const FARPROC symbol = GetProcAddress(module, name);
  if (symbol == nullptr) {
    *missing += std::string(missing->empty() ? "" : ", ") + name;
    return false;
  }
  // FARPROC to the entry point's own type, as X-Plane does.
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(symbol));
  return true;
}

std::wstring wide(const std::string& path) {
  return xplane::path_from_utf8(path).wstring();
}

}  // namespace

bool PluginLibrary::open(const std::string& path, std::string* error) {
  close();
  // The plugin imports XPLM_64.dll, which is in the process already (the
  // host is linked to it): Windows finds it there by its name.
  HMODULE module = LoadLibraryW(wide(path).c_str());
  if (module == nullptr) {
    const DWORD code = GetLastError();
    *error = std::system_category().message(static_cast<int>(code)) + " (error " +
             std::to_string(code) + ")";
    return false;
  }
  handle_ = module;
  path_ = path;
  std::string missing;
  bool found = find(module, "XPluginStart", &entry_points_.start, &missing);
  found &= find(module, "XPluginStop", &entry_points_.stop, &missing);
  found &= find(module, "XPluginEnable", &entry_points_.enable, &missing);
  found &= find(module, "XPluginDisable", &entry_points_.disable, &missing);
  found &=
      find(module, "XPluginReceiveMessage", &entry_points_.receive_message, &missing);
  if (!found) {
    *error = "no " + missing + " in " + path;
    close();
    return false;
  }
  return true;
}

bool PluginLibrary::close() {
  if (handle_ == nullptr) return true;
  FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
  entry_points_ = {};
  // Found only if it is still in the process.
  return GetModuleHandleW(wide(path_).c_str()) == nullptr;
}

}  // namespace brenlow::xplane_host
