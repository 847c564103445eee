// The peer's datagrams to brenlow as text, for the tests that compare what a
// peer sent.

#ifndef BRENLOW_XPLANE_CORE_TEST_DATAGRAMS_H_
#define BRENLOW_XPLANE_CORE_TEST_DATAGRAMS_H_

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

}  // namespace brenlow::xplane::test

#endif  // BRENLOW_XPLANE_CORE_TEST_DATAGRAMS_H_
