// TempDir: a fresh directory for one test, removed afterwards; read_file:
// what a file holds.

#ifndef BRENLOW_TESTING_TEMP_DIR_H_
#define BRENLOW_TESTING_TEMP_DIR_H_

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brenlow::test {

struct TempDir {
  TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart two runs of one test at once (two build
    // folders' suites on one machine).
#ifdef _WIN32
    const int process = ::_getpid();
#else
    const int process = static_cast<int>(::getpid());
#endif
    path = std::filesystem::temp_directory_path() /
           (std::string("brenlow-") + test->test_suite_name() + "-" + test->name() + "-" +
            std::to_string(process));
    // In case a crashed run left it behind.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// Writes `text` to the file `name` in the directory; returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }

  std::filesystem::path path;
};

/// The whole of the file at `path`, bytes as they are; empty when it cannot be
/// read (a program's output not written yet).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_TEMP_DIR_H_
