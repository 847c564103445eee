// Catalogue: the X-Plane names brenlow.xpl can list for the pilot, built for
// the aircraft loaded. Commands from X-Plane's Commands.txt
// (<X-Plane>/Resources/plugins/Commands.txt) and those of the mapping in
// force that X-Plane has; datarefs from X-Plane 12's dataref list, or, when
// X-Plane has none (X-Plane 11, 12 before 12.04), from DataRefs.txt beside
// Commands.txt. Only numeric datarefs are listed: int, float, double, and
// the elements [0] to [7] of an int or float array (fewer when the array is
// shorter); byte datarefs are not. Every name follows the protocol's name
// rule; a line or a dataref whose name does not is left out.
//
// Built when asked (want()) for the first time after each user aircraft load
// and after the catalogue is made (Enable), over as many frames as it needs:
// each step() reads at most CATALOGUE_BYTES_PER_FRAME of a file and takes at
// most CATALOGUE_NAMES_PER_FRAME names, so no frame stalls. X-Plane 12 never
// takes a dataref out of its list during a run: what was read of it is kept
// for the next build, which reads only the datarefs listed after the last one
// read. At most MAX_CATALOGUE_COMMANDS commands and MAX_CATALOGUE_DATAREFS
// dataref entries (one log line, the rest left out).
//
// Groups: a name's group is protocol::group_of(name, depth), depth
// COMMAND_GROUP_DEPTH for commands and DATAREF_GROUP_DEPTH for datarefs.
// Names and groups are sorted by bytes, each once.
//
// Logs through the peer's log: per build one line of what it holds, and one
// line per file that could not be read whole. X-Plane's main thread only;
// throws nothing but std::bad_alloc. Destroying it mid-build closes what it
// was reading (Disable).

#ifndef BRENLOW_XPLANE_CORE_CATALOGUE_H_
#define BRENLOW_XPLANE_CORE_CATALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/catalogue_files.h"
#include "xplane/core/catalogue_types.h"
#include "xplane/core/cockpit_names.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane {

/// A frame's share of building: bytes of a file read, names taken (entries
/// listed, and datarefs of X-Plane's list looked at).
inline constexpr std::size_t CATALOGUE_BYTES_PER_FRAME = 64 << 10;
inline constexpr std::size_t CATALOGUE_NAMES_PER_FRAME = 1000;
inline constexpr std::size_t MAX_CATALOGUE_COMMANDS = 20000;
inline constexpr std::size_t MAX_CATALOGUE_DATAREFS = 60000;
/// An array's elements listed: [0] to [MAX_LISTED_ELEMENTS - 1].
inline constexpr int MAX_LISTED_ELEMENTS = 8;

/// The two kinds of names listed.
enum class NameKind { kCommands, kDatarefs };

class Catalogue {
 public:
  /// `sim` and `log` must outlive the catalogue.
  Catalogue(Sim& sim, detail::BoundedLog& log);
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  /// The user's aircraft loaded, or the mapping was read again: what the
  /// catalogue holds is no longer the aircraft's. The next want() builds it
  /// again, with the commands `mapping` names (copied).
  void aircraft_loaded(const Mapping& mapping);
  /// The names the aircraft's cockpit objects hold that X-Plane has
  /// (copied), in their groups and in the cockpit's own
  /// (protocol::COCKPIT_GROUP or its runs): a catalogue asked for before is
  /// built again now (the reading ends a few frames after the load, while
  /// the first build may be under way).
  void cockpit_changed(const CockpitFound& found);
  /// X-Plane 12 says datarefs were added: the next want() builds again, and
  /// takes them (only them from X-Plane's list).
  void datarefs_added();

  /// Starts a build, unless one is under way or the catalogue is built for
  /// the aircraft loaded. The build runs in step().
  void want();
  /// One frame's share of the build; a single test when not building.
  void step();

  bool building() const { return phase_ != Phase::kIdle && phase_ != Phase::kBuilt; }
  /// The catalogue once built; nullptr before, and from the start of the
  /// next build on (which frees what it held).
  const CatalogueView* view() const { return phase_ == Phase::kBuilt ? &view_ : nullptr; }
  /// Changes whenever a build starts: a view, group or name taken earlier is
  /// gone.
  std::uint64_t generation() const { return generation_; }

  /// The groups of `kind`, sorted; empty until built.
  std::span<const std::string> groups(NameKind kind) const {
    return kind == NameKind::kCommands ? command_groups_ : dataref_groups_;
  }
  /// The names of `group` in order, the first `max` of them into `out`
  /// (replacing what it held; views into the catalogue); returns how many the
  /// group has. 0 for an unknown group or before the build.
  std::size_t names_of(NameKind kind, std::string_view group,
                       std::vector<std::string_view>& out, std::size_t max) const;

 private:
  enum class Phase {
    kIdle,  // never asked, or asked again after an aircraft load
    kCommandsFile,
    kMappingCommands,
    kDatarefList,   // X-Plane 12's list
    kDatarefsFile,  // DataRefs.txt
    kCockpit,       // the cockpit's names
    kFinish,
    kBuilt,
  };
  // A numeric dataref of X-Plane's list, kept for the next build.
  struct Listed {
    std::string_view name;  // X-Plane's text, valid for the run
    int types = 0;
    int elements = 0;  // listed elements of an array; 0 for a scalar
    bool writable = false;
  };

  void start();
  /// Opens a list file (logging when it cannot be); false when none.
  bool open(LineFile& file, const char* name);
  /// Reads lines of `file` while the frame's bytes and names last; true
  /// when the file is done (and its problems logged).
  template <typename Take>
  bool read_lines(LineFile& file, const Take& take);
  void file_done(const LineFile& file, const char* name);
  void add_command(std::string_view name);
  void add_dataref(std::string_view path, int elements, bool writable);
  void step_list();
  void finish();
  /// Sorts what this frame added and merges it into what was sorted.
  void merge_added();

  Sim& sim_;
  detail::BoundedLog& log_;
  Phase phase_ = Phase::kIdle;
  bool stale_ = false;  // built, but not for the aircraft loaded
  std::uint64_t generation_ = 0;
  std::vector<std::string> mapping_commands_;
  CockpitFound cockpit_;
  std::size_t cockpit_next_ = 0;  // of its commands, then its datarefs

  // The build under way: the frame's share left, the file being read, and
  // how much is left out.
  std::size_t bytes_left_ = 0;
  std::size_t names_left_ = 0;
  LineFile file_;
  std::filesystem::path path_;
  int skipped_lines_ = 0;
  bool first_line_ = true;
  std::size_t mapping_next_ = 0;
  std::size_t listed_next_ = 0;  // of listed_, expanded into this build
  bool counted_ = false;         // X-Plane's list counted in this build
  int list_count_ = 0;
  bool too_many_commands_ = false;
  bool too_many_datarefs_ = false;
  bool from_list_ = false;

  // X-Plane 12's list as read so far: how many it held, its numeric ones.
  int list_read_ = 0;
  std::vector<Listed> listed_;
  std::vector<Sim::Ref> refs_;  // a frame's refs of the list

  std::vector<std::string> commands_;
  std::size_t commands_sorted_ = 0;
  std::vector<CatalogueDataref> datarefs_;
  std::size_t datarefs_sorted_ = 0;
  // Where the merges put what they merge, during a build.
  std::vector<std::string> command_scratch_;
  std::vector<CatalogueDataref> dataref_scratch_;
  std::vector<std::string> command_groups_;
  std::vector<std::string> dataref_groups_;
  CatalogueView view_;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_CATALOGUE_H_
