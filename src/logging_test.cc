// Tests of the log writer behind standard error: what the loggers hand it
// reaches file descriptor 2 whole and in order, and a standard error that
// nobody reads costs dropped lines, counted, rather than unbounded memory.
// POSIX only: the tests point descriptor 2 at a file or a pipe of their own.
// And of escape_for_log(), which keeps outside text to one line.

#include "logging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;

/// Points standard error at `fd` for its lifetime.
class StderrTo {
 public:
  explicit StderrTo(int fd) : saved_(dup(2)) { dup2(fd, 2); }
  ~StderrTo() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  StderrTo(const StderrTo&) = delete;
  StderrTo& operator=(const StderrTo&) = delete;

 private:
  int saved_;
};

/// "t<thread>:<index>:" and a payload whose size cycles through sizes around
/// the writer's 64 KiB blocks: empty, short, a block's worth, more than one.
std::string line_text(int thread, int index) {
  static constexpr std::size_t kSizes[] = {0, 40, 1000, 65'000, 70'000, 200};
  return "t" + std::to_string(thread) + ":" + std::to_string(index) + ":" +
         std::string(kSizes[index % 6], static_cast<char>('a' + thread));
}

TEST(EscapeForLog, WritesEachControlByteAndKeepsEveryOtherByte) {
  // Escapes at either end, side by side and alone between runs; bytes from
  // 0x80 up (UTF-8, or not) stay as they are.
  const struct {
    std::string text, logged;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\n", "\\n"},
      {"\r\n\tx", "\\r\\n\\tx"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("\0\x01\x1f", 3), "\\x00\\x01\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xff\x80 ~", "caf\xc3\xa9 \xff\x80 ~"},
      {"x\nERROR:brenlow:forged", "x\\nERROR:brenlow:forged"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_for_log(c.text), c.logged) << ::testing::PrintToString(c.text);
  }
}

TEST(StderrWriterTest, LinesOfEverySizeFromManyThreadsArriveWholeAndInOrder) {
  test::TempDir dir;
  const auto path = dir.path / "stderr.txt";
  // About 10 MB in all: within what the writer holds, so nothing is dropped.
  constexpr int kThreads = 3, kEach = 150;
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    StderrTo redirect(fd);
    close(fd);
    auto log = make_logger("writer-test");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kEach; i += 50) {
          // Thread 1 logs in LogBatch scopes of 50 lines, whose end wakes the
          // writer.
          std::optional<LogBatch> batch;
          if (t == 1) batch.emplace();
          for (int k = i; k < i + 50; ++k) log->info("{}", line_text(t, k));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    log->flush();  // returns once everything appended so far is written
  }

  std::ifstream file(path, std::ios::binary);
  std::vector<int> next(kThreads, 0);
  for (std::string line; std::getline(file, line);) {
    ASSERT_FALSE(line.starts_with("WARNING:brenlow:")) << line;
    if (!line.starts_with("INFO:writer-test:t")) continue;
    const int t = line[18] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 40);
    ASSERT_LT(next[t], kEach);
    // Compared by hand: a failure must not print lines of 70,000 bytes.
    const std::string expected = "INFO:writer-test:" + line_text(t, next[t]);
    ASSERT_TRUE(line == expected)
        << "thread " << t << ", line " << next[t] << ": got " << line.size()
        << " bytes starting " << line.substr(0, 30) << ", expected " << expected.size();
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach)) << "lines are missing";
}

TEST(StderrWriterTest, AStandardErrorNobodyReadsCostsCountedLinesNotMemory) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  constexpr int kLines = 24'000;  // 24 MB: more than the writer holds
  const std::string payload(1000, 'x');
  std::string read_back;  // the reader's until it is joined
  std::thread reader;
  {
    StderrTo redirect(pipe_fds[1]);
    close(pipe_fds[1]);  // descriptor 2 is now the pipe's only writer
    auto log = make_logger("stuck-test");
    // Nobody reads the pipe yet: the writer blocks on its first write, lines
    // gather up to the writer's limit, and the rest are dropped.
    for (int i = 0; i < kLines; ++i) log->info("{}:{}", i, payload);
    reader = std::thread([&read_back, fd = pipe_fds[0]] {
      char buffer[1 << 16];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        read_back.append(buffer, static_cast<std::size_t>(n));
      }
    });
    log->info("after");
    log->flush();
  }  // descriptor 2 restored: the reader sees the end of the pipe
  reader.join();
  close(pipe_fds[0]);

  std::istringstream lines(read_back);
  std::string line;
  int kept = 0;
  while (std::getline(lines, line) &&
         line.starts_with("INFO:stuck-test:" + std::to_string(kept) + ":")) {
    ++kept;
  }
  // The lines kept are the first ones, in order, and within the limit.
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kLines);
  EXPECT_LE(kept * (payload.size() + 24), 17u << 20);
  // A warning with the count stands where the dropped lines were.
  EXPECT_EQ(line, "WARNING:brenlow:" + std::to_string(kLines - kept) +
                      " log lines were dropped: standard error was not being read");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "INFO:stuck-test:after");
}

}  // namespace
}  // namespace brenlow
