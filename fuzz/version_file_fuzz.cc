// Fuzz target: the contents of the version file, read as the start
// announcement reads it. The result is always an object, and the version text
// is always valid to send (the datagram encoder replaces what is not UTF-8).

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "simlink/datagram.h"
#include "utf8.h"
#include "version_file.h"

namespace {

const std::string& file_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("brenlow-version-fuzz-" + std::to_string(::getpid()) + ".json"))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brenlow::fuzz::silence_logs();
  // The path is made before the exit handler is registered, so that it is
  // destroyed after the handler has run.
  file_path();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove(file_path(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(file_path(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto versions = brenlow::read_versions(file_path());
  brenlow::fuzz::require(versions.is_object(), "the versions are not an object");
  const std::string text = brenlow::version_text(versions);
  const std::string datagram = brenlow::simlink::encode_datagram("version_status", text);
  brenlow::fuzz::require(brenlow::is_valid_utf8(datagram),
                         "the version datagram is not UTF-8");
  return 0;
}
