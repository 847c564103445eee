// brenlow's datagrams read: any bytes in; out, whether they are one of
// brenlow's and what they ask for, checked but not carried out. A problem
// comes with its log line and its cause, for the caller to log once per
// cause at the point where it carries the request out. Datagrams over
// MAX_DATAGRAM_BYTES or holding a NUL byte are not read at all.
//
// Stateless and pure: any thread (brenlow.xpl reads on X-Plane's main thread).
// Reading allocates (the JSON reader and the texts it hands back); it is
// never on the per-frame path. Nothing but std::bad_alloc is thrown.

#ifndef BRENLOW_XPLANE_CORE_DATAGRAM_PARSER_H_
#define BRENLOW_XPLANE_CORE_DATAGRAM_PARSER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/dataref_step.h"
#include "xplane/core/mapping_types.h"

namespace brenlow::xplane::detail {

/// brenlow's datagrams are a few dozen bytes; anything far larger is not one
/// of them and is dropped before it is parsed.
inline constexpr std::size_t MAX_DATAGRAM_BYTES = 4096;

/// A request that is not carried out (or only in part): its log line, logged
/// the first time its cause comes up.
struct DatagramProblem {
  LogCause cause;
  std::string line;
};

/// "xp_command": run, hold or end an X-Plane command by name.
struct XpCommandRequest {
  std::optional<DatagramProblem> problem;  // then nothing is done
  std::string name;                        // a valid command name
  std::optional<bool> hold;                // nothing: run once
};

/// "xp_dataref": write, toggle or step a dataref by name.
struct XpDatarefRequest {
  std::optional<DatagramProblem> problem;  // then nothing is done
  /// The problem is one of the step's fields: logged once per name (`what`
  /// as BoundedLog::xp_name takes it), not once per run.
  bool problem_per_name = false;
  std::string text;  // the name as brenlow wrote it
  DatarefName name;
  std::optional<double> set;        // a finite number
  std::optional<StepRequest> step;  // checked: finite, min < max
                                    // neither: toggle
};

/// "xp_watch": the datarefs to watch, in place of those watched.
struct XpWatchRequest {
  std::vector<DatagramProblem> problems;  // in order, one per cause at most
  bool is_list = false;                   // false: the watched ones stay
  std::vector<std::string> names;         // valid, distinct, at most MAX_WATCHED
};

/// "xp_find": the groups of a kind of names, or one group's names.
struct XpFindRequest {
  std::optional<DatagramProblem> problem;  // then nothing is sent
  bool datarefs = false;                   // false: commands
  std::optional<std::string> group;        // 1 to 200 bytes, no control character
};

/// One of brenlow's datagrams, member by member.
struct Datagram {
  /// "command": one of COMMAND_NAMES, other text, or not text at all.
  enum class Command { kAbsent, kKnown, kUnknown, kNotText };
  Command command = Command::kAbsent;
  std::size_t command_index = 0;  // kKnown: into COMMAND_NAMES
  std::string unknown_name;       // kUnknown: the text (only then copied)
  std::optional<XpCommandRequest> xp_command;
  std::optional<XpDatarefRequest> xp_dataref;
  std::optional<XpWatchRequest> xp_watch;
  std::optional<XpFindRequest> xp_find;
  bool running = false;  // {"running_status": "running"}
  /// "xp_learn": learning on (true) or off (false); a value that is neither
  /// is a problem, and nothing changes.
  std::optional<bool> xp_learn;
  std::optional<DatagramProblem> xp_learn_problem;
};

/// `bytes` read; nothing when they are not one of brenlow's datagrams (not
/// one JSON object with at least one member brenlow sends).
std::optional<Datagram> parse_datagram(std::string_view bytes);

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_DATAGRAM_PARSER_H_
