// Tests of the version file.

#include "version_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brenlow {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Runs read_versions and version_text together over a table of files, checking both the resulting
// text and what was printed. Each row is written into a temporary folder, read back under its own
// log capture, and matched against its expected error.
TEST(VersionFile, VersionTextForEachKindOfFile) {
  TempDir dir;
  fs::create_directories(dir.path / "a_directory");
  struct Case {
    const char* name;
    // An empty string still creates a file, which then fails to parse; nullptr writes nothing, so
    // the path is either absent or the directory made above.
    const char* text;  // nullptr: no file
    std::string version;
    std::string error;  // the standard-output line's error, "" for none
  } cases[] = {
      {"plain.json", R"({"touchportal_plugin": "0.0.1", "other": 2})", "0.0.1", ""},
      {"non_ascii.json", "{\"touchportal_plugin\": \"0.1-\xC3\xA9\"}", "0.1-\xC3\xA9",
       ""},
      {"no_member.json", R"({"version": "0.0.1"})", "None", ""},
      {"missing.json", nullptr, "None", ""},
      {"number.json", R"({"touchportal_plugin": 1.5})", "1.5", ""},
      {"true.json", R"({"touchportal_plugin": true})", "None", ""},
      {"null.json", R"({"touchportal_plugin": null})", "None", ""},
      {"list_member.json", R"({"touchportal_plugin": ["0.0.1"]})", "None", ""},
      {"malformed.json", R"({"touchportal_plugin": )", "None",
       "[json.exception.parse_error"},
      {"empty.json", "", "None", "[json.exception.parse_error"},
      {"top_list.json", R"(["0.0.1"])", "None", "the file does not hold a JSON object"},
      {"not_utf8.json", "{\"touchportal_plugin\": \"\xFF\"}", "None",
       "[json.exception.parse_error"},
      {"a_directory", nullptr, "None", ""},  // opened but unreadable: see below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so a line printed by one row is not counted in the next.
    test::LogCapture logs;
    const std::string path =
        c.text ? dir.write(c.name, c.text) : (dir.path / c.name).string();
    EXPECT_EQ(version_text(read_versions(path)), c.version);
    auto out = logs.stdout_lines();
    // Its row has an empty error because the wording after the path comes from the library; only
    // the prefix is compared.
    if (std::string_view(c.name) == "a_directory") {
      // A directory is there but holds no file: reported as unreadable.
      ASSERT_EQ(out.size(), 1u);
      EXPECT_TRUE(out[0].starts_with("[Versions] Error reading " + path + ": "));
    } else if (c.error.empty()) {
      // The streamed message is evaluated only on failure, when there is a first line to show.
      EXPECT_TRUE(out.empty()) << out.front();
    } else {
      ASSERT_EQ(out.size(), 1u);
      // A prefix match, since the parser's message goes on after "parse_error" with an id and
      // position.
      EXPECT_TRUE(out[0].starts_with("[Versions] Error reading " + path + ": " + c.error))
          << out[0];
    }
  }
}

}  // namespace
}  // namespace brenlow
