// Subprocess: runs a program for end-to-end tests. POSIX only
// (subprocess_posix.cc): the Windows build runs its program tests from a
// native build.

#ifndef BRENLOW_TESTING_SUBPROCESS_H_
#define BRENLOW_TESTING_SUBPROCESS_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brenlow::test {

class Subprocess {
 public:
  /// Starts `argv` in the directory `cwd`, its settings folder (values.json)
  /// `cwd`/settings (BRENLOW_SETTINGS_DIR), its standard output and error
  /// written to new files at `stdout_path` and `stderr_path` (files there are
  /// replaced, not truncated: ext4 writes a truncated and rewritten file back
  /// to disk when its last descriptor closes, which would put the disk's time
  /// into the program's exit). Throws std::system_error when it cannot start.
  Subprocess(const std::vector<std::string>& argv, const std::string& cwd,
             const std::string& stdout_path, const std::string& stderr_path);
  /// Kills the process if it still runs, and reaps it.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  /// The exit status once the process has ended within `timeout`, looking
  /// every `poll`; a process ended by a signal reports 128 + the signal.
  std::optional<int> wait(std::chrono::microseconds timeout,
                          std::chrono::microseconds poll = std::chrono::milliseconds(2));
  void kill();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_SUBPROCESS_H_
