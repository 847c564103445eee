// Reading the version file.

#include "version_file.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "logging.h"

namespace brenlow {

// Turns the version file into one display string in two steps: read_versions folds a missing,
// unreadable or malformed file into an empty object, which version_text then reports as "None".
nlohmann::json read_versions(const std::string& path) {
  // This check stands outside the try, so it takes an error code instead of throwing; a failed
  // lookup counts as no file and prints nothing.
  std::error_code exists_error;
  if (!std::filesystem::exists(path, exists_error)) return nlohmann::json::object();
  auto fail = [&path](std::string_view error) {
    print_line("[Versions] Error reading " + path + ": " + std::string(error));
    return nlohmann::json::object();
  };
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("the file cannot be opened");
    // Reading a directory throws from the stream buffer.
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) return fail("the file cannot be read");
    auto versions = nlohmann::json::parse(text);
    // The parser accepts any top-level value, such as ["0.0.1"], so the type needs its own check.
    if (!versions.is_object()) return fail("the file does not hold a JSON object");
    return versions;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string version_text(const nlohmann::json& versions) {
  auto it = versions.find("touchportal_plugin");
  if (it == versions.end()) return "None";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return "None";
}

}  // namespace brenlow
