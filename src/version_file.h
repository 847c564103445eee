// The version file, read by the start announcement (host::init_tp_run).
//
// "version.json" in the working directory holds one JSON object; its member
// "touchportal_plugin" is the plugin's version.

#ifndef BRENLOW_VERSION_FILE_H_
#define BRENLOW_VERSION_FILE_H_

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace brenlow {

/// The parsed version file, or an empty object when there is no file at
/// `path`. When the file cannot be read or parsed, or holds no JSON object,
/// writes "[Versions] Error reading <path>: <error>" to standard output and
/// returns an empty object.
nlohmann::json read_versions(const std::string& path = "version.json");

/// The version text of parsed version file contents: the member
/// "touchportal_plugin" when it is text; a number as it is written; "None" when
/// the member is missing, null, true or false, a list or an object.
std::string version_text(const nlohmann::json& versions);

}  // namespace brenlow

#endif  // BRENLOW_VERSION_FILE_H_
