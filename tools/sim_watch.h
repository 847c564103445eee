// SimWatch: the simulated aircraft's watched datarefs, as brenlow.xpl keeps
// them: a watch list taken whole ({"xp_watch": [...]}) or in numbered parts
// ({"xp_watch": [...], "list": L, "part": k, "parts": n}: in force once every
// part of a list newer than the one in force came, answered with
// {"type": "xp_watching", "list": L, "names": c}), every watched value
// reported when a list comes into force, and each value written
// ({"xp_dataref": name, "set": v}) reported when it is watched. A dataref
// never written reads 0. A list in force taken again is answered again; a
// list number from the past is dropped; brenlow's running_status starts the
// numbering afresh (renumber()), as a restarted brenlow counts from 1.
//
// Threads: one at a time (the aircraft's io thread).

#ifndef BRENLOW_TOOLS_SIM_WATCH_H_
#define BRENLOW_TOOLS_SIM_WATCH_H_

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brenlow::tools {

class SimWatch {
 public:
  /// An xp_watch datagram; the datagrams it makes the aircraft send.
  std::vector<std::string> take_watch(const nlohmann::json& message);
  /// The dataref `name` is written `value`; the datagrams to send.
  std::vector<std::string> take_set(const std::string& name, double value);
  /// brenlow (re)started: any numbered list is newer than the one in force.
  void renumber();
  const std::vector<std::string>& watched() const { return watched_; }

 private:
  std::vector<std::string> report(const std::string& name) const;
  std::vector<std::string> in_force(std::vector<std::string> names);

  std::map<std::string, double, std::less<>> values_;
  std::vector<std::string> watched_;
  std::uint64_t list_ = 0;        // the list in force
  std::uint64_t assembling_ = 0;  // the list whose parts are coming
  std::uint64_t parts_ = 0;
  std::map<std::uint64_t, std::vector<std::string>> received_;  // part -> names
};

}  // namespace brenlow::tools

#endif  // BRENLOW_TOOLS_SIM_WATCH_H_
