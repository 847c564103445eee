// brenlow's datagrams read: any bytes in; out, whether they are one of
// brenlow's and what they ask for, checked but not carried out. A problem
// comes with its log line and its cause, for the caller to log once per
// cause at the point where it carries the request out. Datagrams over
// protocol::MAX_DATAGRAM_BYTES or holding a NUL byte are not read at all.
//
// Stateless and pure: any thread (brenlow.xpl reads on X-Plane's main thread).
// Reading allocates (the JSON reader and the texts it hands back); it is
// never on the per-frame path. Nothing but std::bad_alloc is thrown.

#ifndef BRENLOW_XPLANE_CORE_DATAGRAM_PARSER_H_
#define BRENLOW_XPLANE_CORE_DATAGRAM_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/dataref_step.h"
#include "xplane/core/mapping_types.h"

namespace brenlow::xplane::detail {

/// The log lines of a watch list of more than MAX_WATCHED names and of a
/// name on it twice, in one datagram or across the parts of a list.
inline constexpr std::string_view TOO_MANY_WATCHED_LINE =
    "xp_watch: more than 256 names; the first 256 are watched";
std::string watched_twice_line(std::string_view name);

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

/// Which part of a numbered watch list a datagram is: part `part` of
/// `parts` of list `list` (1 <= part <= parts <= MAX_WATCHED, list >= 1).
struct WatchPart {
  std::uint64_t list = 0;
  std::size_t part = 0;
  std::size_t parts = 0;
};

/// "xp_watch": the datarefs to watch, in place of those watched: a whole
/// list, or one part of a numbered list (see WatchLists).
struct XpWatchRequest {
  std::vector<DatagramProblem> problems;  // in order, one per cause at most
  bool is_list = false;                   // false: the watched ones stay
  std::vector<std::string> names;         // valid, distinct, at most MAX_WATCHED
  std::optional<WatchPart> part;          // nothing: a whole list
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
