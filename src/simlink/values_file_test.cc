// values.json: files a pilot may leave there, read or refused whole; the
// atomic write with a full disk and a crash injected; the settings folder.

#include "simlink/values_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace brenlow::simlink {
namespace {

namespace fs = std::filesystem;

// Exercises the reading and writing of values.json in real temporary folders: a round trip with
// its exact text, refused files, failed writes, and the choice of the settings folder. rpm() and
// selector() supply two rows of different formats, so that equality after a write and a read
// covers decimals, scale and texts. The tests call read_values_file() and write_values_file() and
// then look at the folder itself, because which names exist there is part of what is promised. The
// last test changes the process's environment variables and puts them back at its end.
ValueDef rpm() {
  ValueDef def;
  def.state = "rpm";
  def.dataref = "sim/cockpit2/engine/indicators/engine_speed_rpm[0]";
  def.decimals = 1;
  def.scale = 0.5;
  return def;
}

// An empty answer from check_value_def() means the row is valid, so a fixture that broke the field
// rules fails here and not later as a refused file.
ValueDef selector() {
  ValueDef def;
  def.state = "selector";
  def.dataref = "sim/cockpit2/fuel/fuel_tank_selector";
  def.format = protocol::ValueFormat::kTexts;
  def.texts = "0=OFF, 1=LEFT, 3=RIGHT";
  EXPECT_EQ(check_value_def(&def), "");
  return def;
}

TEST(ValuesFile, WrittenFilesReadBackAsTheyWere) {
  test::TempDir dir;
  // The folder does not exist yet, so the write has to make it; the spaces in its name must
  // survive as well.
  const fs::path folder = dir.path / "not yet there";
  const std::vector<ValueDef> values = {rpm(), selector()};
  // The result is a std::error_code, which converts to true on an error: ASSERT_FALSE means that
  // the write succeeded.
  ASSERT_FALSE(write_values_file(folder, values));
  // Comparing the whole text pins the order of the keys, the spacing and one row per line. Every
  // field is written, even one the fixture never set: rpm() leaves on_at alone, yet 0.5 appears.
  EXPECT_EQ(
      test::read_file(folder / "values.json"),
      "{\"values\": [\n"
      "  {\"state\": \"rpm\", \"name\": "
      "\"sim/cockpit2/engine/indicators/engine_speed_rpm[0]\", \"format\": "
      "\"number\", \"decimals\": 1, \"scale\": 0.5, \"on_at\": 0.5, \"texts\": \"\"},\n"
      "  {\"state\": \"selector\", \"name\": \"sim/cockpit2/fuel/fuel_tank_selector\", "
      "\"format\": \"texts\", \"decimals\": 0, \"scale\": 1, \"on_at\": 0.5, "
      "\"texts\": \"0=OFF, 1=LEFT, 3=RIGHT\"}\n"
      "]}\n");
  const ValuesRead read = read_values_file(folder);
  EXPECT_EQ(read.refused, "");
  EXPECT_EQ(read.values, values);
  // No file: no values, nothing refused; an empty list the same.
  EXPECT_TRUE(read_values_file(dir.path).values.empty());
  // This replaces a file of two rows, so the empty result below comes from an empty list that was
  // read, not from an absent file.
  ASSERT_FALSE(write_values_file(folder, {}));
  EXPECT_EQ(test::read_file(folder / "values.json"), "{\"values\": []}\n");
  EXPECT_TRUE(read_values_file(folder).values.empty());
}

TEST(ValuesFile, AFileThatCannotBeUnderstoodIsKeptAsideWhole) {
  // The row leaves out decimals, scale, on_at and texts. The duplicates case expects the repeated
  // state as its reason, so missing optional fields must not be refused first.
  const std::string good_row = R"({"state": "a", "name": "sim/a", "format": "number"})";
  std::string many = R"({"values": [)";
  // The loop runs from 0 to 128 inclusive, which makes 129 rows, one over the limit. The states s0
  // to s128 differ, so the count is the only reason to refuse them.
  for (int i = 0; i <= 128; ++i) {
    many += (i ? ", " : "") + std::string(R"({"state": "s)") + std::to_string(i) +
            R"(", "name": "sim/a", "format": "ON/OFF"})";
  }
  many += "]}";
  // Reasons are compared word for word, and rows are counted from 1 in them. The huge case is
  // 262145 spaces, which is not JSON either: expecting the size as the reason shows that the size
  // is checked before the text is parsed.
  const struct {
    std::string name, text, why;
  } cases[] = {
      {"broken", R"({"values": [)", "it is not JSON"},
      {"no list", R"({"value": []})", "it holds no \"values\" list"},
      {"a list", R"([])", "it holds no \"values\" list"},
      {"huge", std::string(256 * 1024 + 1, ' '), "it is larger than 256 KiB"},
      {"duplicates", R"({"values": [)" + good_row + ", " + good_row + "]}",
       "the state a is named twice"},
      {"129 values", many, "it holds more than 128 values"},
      {"bad state",
       R"({"values": [{"state": "A", "name": "sim/a", "format": "number"}]})",
       "value 1 has an invalid state"},
      {"bad name", R"({"values": [{"state": "a", "name": "sim a", "format": "number"}]})",
       "value 1 has an invalid name"},
      {"bad format", R"({"values": [{"state": "a", "name": "sim/a", "format": "text"}]})",
       "value 1 has an invalid format"},
      {"bad decimals",
       R"({"values": [{"state": "a", "name": "sim/a", "format": "number", "decimals": 7}]})",
       "value 1 has an invalid decimals"},
      {"bad texts",
       R"({"values": [{"state": "a", "name": "sim/a", "format": "texts", "texts": "0=A, 0=B"}]})",
       "value 1 has an invalid texts"},
      {"number as text",
       R"({"values": [{"state": "a", "name": "sim/a", "format": "number", "scale": "2"}]})",
       "value 1 has an invalid scale"},
      {"row not object", R"({"values": [1]})", "value 1 is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.write("values.json", c.text);
    // With bad-1 taken, the first free number is 2; a rename onto bad-1 would destroy the earlier
    // file.
    dir.write("values.json.bad-1", "an earlier one, never overwritten");
    const ValuesRead read = read_values_file(dir.path);
    EXPECT_TRUE(read.values.empty());
    EXPECT_EQ(read.refused, c.why);
    EXPECT_EQ(read.kept_as, dir.path / "values.json.bad-2");
    // The refused text must be kept byte for byte, and under the new name only: the checks below
    // want bad-1 untouched and values.json gone.
    EXPECT_EQ(test::read_file(dir.path / "values.json.bad-2"), c.text);
    EXPECT_EQ(test::read_file(dir.path / "values.json.bad-1"),
              "an earlier one, never overwritten");
    EXPECT_FALSE(fs::exists(dir.path / "values.json"));
  }
  // A folder of that name is put aside too, with what it holds.
  test::TempDir dir;
  // The folder is not empty, so it can only be put aside by a rename that carries its contents
  // along.
  fs::create_directories(dir.path / "values.json" / "inside");
  const ValuesRead read = read_values_file(dir.path);
  EXPECT_EQ(read.refused, "it is a folder");
  EXPECT_TRUE(fs::is_directory(dir.path / "values.json.bad-1" / "inside"));
  // Then brenlow writes a fresh file there.
  EXPECT_FALSE(write_values_file(dir.path, std::vector<ValueDef>{rpm()}));
  EXPECT_EQ(read_values_file(dir.path).values, std::vector<ValueDef>{rpm()});
}

TEST(ValuesFile, AFullDiskOrACrashLeavesTheOldFileWhole) {
  test::TempDir dir;
  const std::vector<ValueDef> old_values = {rpm()};
  ASSERT_FALSE(write_values_file(dir.path, old_values));
  const std::string old_text = test::read_file(dir.path / "values.json");
  // The disk fills after half of the new text.
  const auto half_then_full = [](std::FILE* file, std::string_view bytes) {
    // Half of the bytes really reach the temporary file before the failure is reported, so a write
    // that went on to the rename would leave a cut file as values.json.
    std::fwrite(bytes.data(), 1, bytes.size() / 2, file);
    return false;
  };
  EXPECT_TRUE(write_values_file(dir.path, std::vector<ValueDef>{rpm(), selector()},
                                half_then_full));
  EXPECT_EQ(test::read_file(dir.path / "values.json"), old_text);
  // A failed write also removes its temporary file; only a crash may leave one behind.
  EXPECT_FALSE(fs::exists(dir.path / "values.json.tmp"));
  // A crash between the temporary file and its rename leaves it beside the
  // old file, which is what is read.
  dir.write("values.json.tmp", R"({"values": [)");
  EXPECT_EQ(read_values_file(dir.path).values, old_values);
  // The next write goes over the leftover.
  ASSERT_FALSE(write_values_file(dir.path, std::vector<ValueDef>{selector()}));
  EXPECT_EQ(read_values_file(dir.path).values, std::vector<ValueDef>{selector()});
  // The rename uses up the temporary file, so none remains after a successful write.
  EXPECT_FALSE(fs::exists(dir.path / "values.json.tmp"));
}

#ifndef _WIN32
// setenv() and unsetenv() are POSIX functions, hence the guard that leaves this test out on
// Windows.
TEST(ValuesFile, TheSettingsFolderFollowsTheEnvironment) {
  // A null value removes the variable, which is not the same as setting it to an empty text.
  const auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  };
  // The value is copied into a string because a later setenv() may invalidate the pointer from
  // getenv(). An empty optional records that the variable was unset, so that the end of the test
  // can unset it again.
  const auto keep = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::optional<std::string>() : std::string(value);
  };
  const auto home = keep("HOME"), xdg = keep("XDG_CONFIG_HOME"),
             settings = keep("BRENLOW_SETTINGS_DIR");
  set("HOME", "/home/pilot");
  set("BRENLOW_SETTINGS_DIR", nullptr);
  set("XDG_CONFIG_HOME", nullptr);
#ifdef __APPLE__
  EXPECT_EQ(settings_folder(),
            fs::path("/home/pilot/Library/Application Support/brenlow"));
#else
  EXPECT_EQ(settings_folder(), fs::path("/home/pilot/.config/brenlow"));
  set("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
  EXPECT_EQ(settings_folder(), fs::path("/home/pilot/.config/brenlow"));
  set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(settings_folder(), fs::path("/xdg/brenlow"));
#endif
  set("BRENLOW_SETTINGS_DIR", "/portable/settings");
  // The override wins although HOME is still set, and it is taken as it stands, with no brenlow
  // folder added to it.
  EXPECT_EQ(settings_folder(), fs::path("/portable/settings"));
  set("HOME", home ? home->c_str() : nullptr);
  set("XDG_CONFIG_HOME", xdg ? xdg->c_str() : nullptr);
  set("BRENLOW_SETTINGS_DIR", settings ? settings->c_str() : nullptr);
}
#endif

}  // namespace
}  // namespace brenlow::simlink
