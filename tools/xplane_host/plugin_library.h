// PluginLibrary: an X-Plane plugin file loaded as X-Plane loads it (dlopen
// with RTLD_NOW | RTLD_LOCAL; LoadLibraryW on Windows), with its five entry
// points looked up by name. Paths are UTF-8.

#ifndef BRENLOW_TOOLS_XPLANE_HOST_PLUGIN_LIBRARY_H_
#define BRENLOW_TOOLS_XPLANE_HOST_PLUGIN_LIBRARY_H_

#include <string>

namespace brenlow::xplane_host {

struct EntryPoints {
  int (*start)(char* name, char* signature, char* description) = nullptr;
  void (*stop)() = nullptr;
  int (*enable)() = nullptr;
  void (*disable)() = nullptr;
  void (*receive_message)(int from, int message, void* param) = nullptr;
};

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary() { close(); }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  /// Loads `path` and finds the five entry points; false with `*error` set
  /// when it cannot (the file then stays unloaded).
  bool open(const std::string& path, std::string* error);
  /// dlclose (FreeLibrary); returns whether the file really left the process (a file that
  /// cannot be unloaded keeps its static state into the next load).
  bool close();
  bool is_open() const { return handle_ != nullptr; }
  const EntryPoints& entry_points() const { return entry_points_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
  EntryPoints entry_points_;
};

}  // namespace brenlow::xplane_host

#endif  // BRENLOW_TOOLS_XPLANE_HOST_PLUGIN_LIBRARY_H_
