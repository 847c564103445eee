// PluginLibrary on POSIX: dlopen, dlsym, dlclose.

#include "tools/xplane_host/plugin_library.h"

#include <dlfcn.h>

namespace brenlow::xplane_host {
namespace {

// Loads a plugin file with dlopen and resolves its entry points through find, which gathers the
// name of each absent symbol so that one message can list them together. open starts with close
// and, when a symbol is missing, ends with it too, so a failed load leaves no handle behind.
template <typename F>
bool find(void* handle, const char* name, F* out, std::string* missing) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    *missing += std::string(missing->empty() ? "" : ", ") + name;
    return false;
  }
  *out = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

bool PluginLibrary::open(const std::string& path, std::string* error) {
  close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "dlopen failed";
    return false;
  }
  path_ = path;
  std::string missing;
  bool found = find(handle_, "XPluginStart", &entry_points_.start, &missing);
  // With &= every lookup still runs after a failure, so a file without Stop and Enable is reported
  // as "no XPluginStop, XPluginEnable in" its path.
  found &= find(handle_, "XPluginStop", &entry_points_.stop, &missing);
  found &= find(handle_, "XPluginEnable", &entry_points_.enable, &missing);
  found &= find(handle_, "XPluginDisable", &entry_points_.disable, &missing);
  found &=
      find(handle_, "XPluginReceiveMessage", &entry_points_.receive_message, &missing);
  if (!found) {
    *error = "no " + missing + " in " + path;
    close();
    return false;
  }
  return true;
}

bool PluginLibrary::close() {
  if (handle_ == nullptr) return true;
  dlclose(handle_);
  handle_ = nullptr;
  entry_points_ = {};
  // RTLD_NOLOAD finds the file only if it is still in the process.
  void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (still == nullptr) return true;
  // The RTLD_NOLOAD probe took a reference of its own, which is given back here.
  dlclose(still);
  return false;
}

}  // namespace brenlow::xplane_host
