// ProcessStats from /proc/<pid>/status and each thread's schedstat and status.

#include "testing/process_stats.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brenlow::test {
namespace {

/// The number after "<field>:" on a line of a /proc status file, if the line
/// is that field's.
bool read_field(const std::string& line, std::string_view field, long* value) {
  if (!line.starts_with(field) || line.size() <= field.size() ||
      line[field.size()] != ':') {
    return false;
  }
  *value = std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return true;
}

}  // namespace

ProcessStats read_process_stats(int pid) {
  ProcessStats stats;
  const std::filesystem::path base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base / "task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream schedstat(it->path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) stats.cpu_us += ns / 1000;
    std::ifstream status(it->path() / "status");
    std::string line;
    long n = 0;
    while (std::getline(status, line)) {
      if (read_field(line, "voluntary_ctxt_switches", &n) ||
          read_field(line, "nonvoluntary_ctxt_switches", &n)) {
        stats.switches += n;
      }
    }
  }
  std::ifstream status(base / "status");
  std::string line;
  while (std::getline(status, line)) {
    read_field(line, "VmRSS", &stats.rss_kb) ||
        read_field(line, "VmHWM", &stats.peak_rss_kb) ||
        read_field(line, "Threads", &stats.threads);
  }
  return stats;
}

}  // namespace brenlow::test
