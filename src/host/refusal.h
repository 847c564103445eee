// Refusals: brenlow's own "no" to an action the pilot pressed (a name that
// is not valid, a list's placeholder picked, a number that is none). Each is
// one WARNING line, and while a bridge is named (ShowRefusals) the same words
// are the last problem the tablet shows (brenlow.state.xplane.last_problem,
// simlink::XplaneStatus), beside what X-Plane's side refused.
//
// Threads: any. The bridge named is read under a mutex, and the bridge only
// posts the text to its worker, so a refusal never waits on the host.

#ifndef BRENLOW_HOST_REFUSAL_H_
#define BRENLOW_HOST_REFUSAL_H_

#include <fmt/format.h>

#include <string>
#include <utility>

namespace brenlow::simlink {
class BrenlowPlugin;
}  // namespace brenlow::simlink

namespace brenlow::host {

/// Logs `text` at WARNING and shows it as the last problem.
void refuse(std::string text);

template <typename... Args>
void refuse(fmt::format_string<Args...> format, Args&&... args) {
  refuse(fmt::format(format, std::forward<Args>(args)...));
}

/// For its lifetime, refusals are shown through `plugin` (the program, from
/// start to shutdown; tests). One at a time; `plugin` outlives it.
class ShowRefusals {
 public:
  explicit ShowRefusals(simlink::BrenlowPlugin& plugin);
  ~ShowRefusals();
  ShowRefusals(const ShowRefusals&) = delete;
  ShowRefusals& operator=(const ShowRefusals&) = delete;
};

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_REFUSAL_H_
