// The peer's datagrams to brenlow as text, for the tests that compare what a
// peer sent.

#ifndef BRENLOW_XPLANE_CORE_TEST_DATAGRAMS_H_
#define BRENLOW_XPLANE_CORE_TEST_DATAGRAMS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brenlow::xplane::test {

/// A component's report: `state` is its number as the peer writes it.
inline std::string update(std::string_view component, std::string_view state) {
  return R"({"type": "state_update", "component": ")" + std::string(component) +
         R"(", "state": )" + std::string(state) + "}";
}

/// A state's report: `value` is its text.
inline std::string xp_value(std::string_view name, std::string_view value) {
  return R"({"type": "xp_value", "name": ")" + std::string(name) + R"(", "value": ")" +
         std::string(value) + R"("})";
}

/// What could not be done, as brenlow hears it: `line` is the log line (its
/// '"' and '\\' escaped here).
inline std::string xp_problem(std::string_view line) {
  std::string d = R"({"type": "xp_problem", "text": ")";
  for (const char c : line) {
    if (c == '"' || c == '\\') d += '\\';
    d += c;
  }
  return d + R"("})";
}

/// A watch list taken.
inline std::string xp_watching(std::uint64_t list, std::size_t names) {
  return R"({"type": "xp_watching", "list": )" + std::to_string(list) + R"(, "names": )" +
         std::to_string(names) + "}";
}

}  // namespace brenlow::xplane::test

#endif  // BRENLOW_XPLANE_CORE_TEST_DATAGRAMS_H_
