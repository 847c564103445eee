// Subprocess on POSIX: posix_spawn and waitpid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "testing/subprocess.h"

// Spawns a program with redirected output and an adjusted environment, then polls it until it
// ends. The constructor yields a pid, wait() reaps it and stores the result in status_, and from
// then on wait(), kill() and the destructor go by status_ and leave the pid alone.
extern char** environ;

namespace brenlow::test {

Subprocess::Subprocess(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::string& stdout_path, const std::string& stderr_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // O_EXCL below makes the spawn fail if a file is still there.
  for (const auto* path : {&stdout_path, &stderr_path}) ::unlink(path->c_str());
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL, 0644);
  // Nothing else of the test's: its fake host's and peer's sockets would
  // otherwise live on in the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // These pointers borrow argv's strings, which outlive the spawn call; the null ends the list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The program's settings (values.json) in a folder of the test's own, never
  // the user's: "settings" in its working folder.
  const std::string settings = "BRENLOW_SETTINGS_DIR=" + cwd + "/settings";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Dropped so the program sees one setting, not an inherited one as well.
    if (std::string_view(*e).starts_with("BRENLOW_SETTINGS_DIR=")) continue;
    env.push_back(*e);
  }
  env.push_back(const_cast<char*>(settings.c_str()));
  env.push_back(nullptr);
  // args[0] must be a path, as PATH is not searched; the error comes back as rc, not in errno.
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn");
}

Subprocess::~Subprocess() {
  if (!status_) {
    kill();
    wait(std::chrono::seconds(10));
  }
}

std::optional<int> Subprocess::wait(std::chrono::microseconds timeout,
                                    std::chrono::microseconds poll) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    // Checked after waitpid, so a zero timeout still looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(poll);
  }
}

void Subprocess::kill() {
  // Once reaped, the pid may belong to another process.
  if (!status_) ::kill(pid_, SIGKILL);
}

}  // namespace brenlow::test
