// Catalogue: the X-Plane names brenlow.xpl can list for the pilot, built for
// the aircraft loaded. Commands from X-Plane's Commands.txt
// (<X-Plane>/Resources/plugins/Commands.txt) and those of the mapping in
// force that X-Plane has; datarefs from X-Plane 12's dataref list, or, when
// X-Plane has none (X-Plane 11, 12 before 12.04), from DataRefs.txt beside
// Commands.txt; and the names the loaded aircraft's cockpit names
// (set_cockpit) that X-Plane has. Only numeric datarefs are listed: int,
// float, double, and the elements [0] to [7] of an int or float array (fewer
// when the array is shorter); byte datarefs are not. Every name follows the
// protocol's name rule; one that does not, or that begins or ends with '/'
// or holds "//", is left out. Orphaned datarefs of X-Plane's list (their
// plugin has unloaded: XPLMIsDataRefGood) are left out of each build, and
// come back when their plugin does.
//
// Words: X-Plane's own description of a name, kept beside it: Commands.txt's
// text after the name; DataRefs.txt's description and unit ("Avionics power
// (boolean)", on X-Plane 12 too for the names the file lists); the cockpit's
// tooltip in COCKPIT_GROUP. Each at most protocol::MAX_WORDS_BYTES (cut on
// a character boundary), never holding protocol::WORDS_SEPARATOR (" - " in
// its place), control characters as spaces, invalid UTF-8 as '?';
// MAX_CATALOGUE_WORDS_BYTES in all (beyond, one log line and no more words).
//
// Groups: a name starts in the group of its first min(d, n - 1) segments
// (protocol::group_of; d COMMAND_GROUP_DEPTH for commands and
// DATAREF_GROUP_DEPTH for datarefs); a group of more than
// protocol::MAX_GROUP_NAMES names is split by one more segment (names with
// more segments go to "group/<next segment>", those that end there stay),
// again and again; one that still holds more and cannot split is cut into
// runs of MAX_GROUP_NAMES in byte order, "group (1)", "group (2)", ... A
// name without '/' is in protocol::TOP_LEVEL_GROUP (runs "(top level) (1)",
// ...). Every name of a group begins with the group's path (its name up to a
// " (n)" suffix) and '/'. Groups are sorted by bytes, the cockpit's first;
// a group's names by bytes. No name is left out.
//
// The cockpit (for the cockpit reader): set_cockpit(commands, datarefs)
// hands the names an aircraft's cockpit objects name, each with the
// manipulator's tooltip ("" when none); a command by its name, a dataref as
// "path" (a scalar; an array's element [0]) or "path[i]". The catalogue
// keeps them (until the next set_cockpit: the reader hands empty lists at an
// aircraft load, then what it read) and builds again:
// it looks each up (within the frame's budget), lists those X-Plane has in
// their ordinary groups, and in COCKPIT_GROUP of their kind
// ("(this cockpit)"; more than MAX_GROUP_NAMES: runs "(this cockpit) (1)",
// ...), sorted by tooltip then by name, those without a tooltip after; an
// entry's words are its tooltip. A name may stand there more than once (two
// switches of one dataref, with two tooltips). look_again() (the late
// look-ups 2 s and 10 s after a load) builds again to take the names that
// were missing.
//
// Built when asked (want()) for the first time after the catalogue is made
// (Enable), over as many frames as it needs: each step() reads at most
// CATALOGUE_BYTES_PER_FRAME of a file and takes at most
// CATALOGUE_NAMES_PER_FRAME names, so no frame stalls. Once wanted, it
// builds again by itself (at most one build a CATALOGUE_REBUILD_SECONDS, so
// that a storm of changes is one build and one xp_catalogue) after each
// change of what it lists: an aircraft
// load or mapping reload (aircraft_loaded), X-Plane 12's datarefs-added
// message (datarefs_added), the cockpit (set_cockpit), the late look-ups
// (look_again). The catalogue in force stays in force while a build runs;
// a build that comes out the same is dropped; one that differs comes into
// force whole, and generation() changes (the peer then tells brenlow,
// xp_catalogue). X-Plane 12 never takes a dataref out of its list during a
// run: what was read of it is kept for the next build, which reads only the
// datarefs listed after the last one read (and asks again whether each is
// good, and the size of an array that had none). At most
// MAX_CATALOGUE_COMMANDS commands and MAX_CATALOGUE_DATAREFS dataref entries
// (one log line, the rest left out).
//
// Logs through the peer's log: one line of what a build holds when it comes
// into force, and one line per file that could not be read whole (once, not
// again while the file reads the same). X-Plane's main thread only;
// throws nothing but std::bad_alloc, and a build that throws leaves the
// catalogue in force as it was (the next one is built a second later, or at
// the next want() when none was in force). Destroying it
// mid-build closes what it was reading (Disable).

#ifndef BRENLOW_XPLANE_CORE_CATALOGUE_H_
#define BRENLOW_XPLANE_CORE_CATALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/catalogue_files.h"
#include "xplane/core/catalogue_types.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane {

/// A frame's share of building: bytes of a file read, names taken (entries
/// listed, and datarefs of X-Plane's list looked at).
inline constexpr std::size_t CATALOGUE_BYTES_PER_FRAME = 64 << 10;
inline constexpr std::size_t CATALOGUE_NAMES_PER_FRAME = 1000;
inline constexpr std::size_t MAX_CATALOGUE_COMMANDS = 20000;
inline constexpr std::size_t MAX_CATALOGUE_DATAREFS = 60000;
/// A build that follows the sim starts at least this long after the last
/// one ended.
inline constexpr double CATALOGUE_REBUILD_SECONDS = 1.0;
/// The words of all names together.
inline constexpr std::size_t MAX_CATALOGUE_WORDS_BYTES = 2 << 20;
/// Names the cockpit may hand, of each kind.
inline constexpr std::size_t MAX_COCKPIT_NAMES = 20000;
/// An array's elements listed: [0] to [MAX_LISTED_ELEMENTS - 1].
inline constexpr int MAX_LISTED_ELEMENTS = 8;

/// The two kinds of names listed.
enum class NameKind { kCommands, kDatarefs };

/// A name the cockpit names, and the tooltip of its manipulator.
struct CockpitName {
  std::string name;
  std::string tooltip;  // "" when none
};

class Catalogue {
 public:
  /// `sim` and `log` must outlive the catalogue.
  Catalogue(Sim& sim, detail::BoundedLog& log);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  /// The user's aircraft loaded, or the mapping was read again: what the
  /// catalogue holds is no longer the aircraft's. It builds again (once
  /// wanted), with the commands `mapping` names (copied). The cockpit's
  /// names stay until the next set_cockpit (the cockpit reader hands none at
  /// an aircraft load, then what it read).
  void aircraft_loaded(const Mapping& mapping);
  /// X-Plane 12 says datarefs were added: builds again, taking them (only
  /// them from X-Plane's list).
  void datarefs_added();
  /// The late look-ups: builds again (the mapping's commands and the
  /// cockpit's names X-Plane may have now).
  void look_again();
  /// The names the loaded aircraft's cockpit names (at most
  /// MAX_COCKPIT_NAMES of each kind are kept): builds again with them.
  void set_cockpit(std::vector<CockpitName> commands, std::vector<CockpitName> datarefs);

  /// Starts the first build, unless one is under way; once a catalogue is in
  /// force the next ones start in step() by themselves, when the sim
  /// changed, at least CATALOGUE_REBUILD_SECONDS after the last one ended
  /// (one that ran out of memory too). The build runs in step().
  void want();
  /// One frame's share of the build; a single test when not building.
  void step();

  bool building() const { return phase_ != Phase::kIdle; }
  /// The catalogue in force; nullptr before the first build is done. Stays
  /// in force while another is built.
  const CatalogueView* view() const { return force_ ? &force_->view : nullptr; }
  /// Changes whenever another catalogue comes into force: a view, group or
  /// name taken earlier is gone (the one before stays until
  /// drop_previous()). 0 before the first.
  std::uint64_t generation() const { return generation_; }
  /// Frees the catalogue that was in force before this one (learning has
  /// moved from it).
  void drop_previous() { previous_.reset(); }

  /// The groups of `kind` in the catalogue in force, in order; empty before.
  std::span<const std::string> groups(NameKind kind) const;
  /// The names of `group` in order, the first `max` of them into `names`
  /// and their words into `words` (replacing what they held; views into the
  /// catalogue in force); returns how many the group has. 0 for an unknown
  /// group or before the first build.
  std::size_t names_of(NameKind kind, std::string_view group,
                       std::vector<std::string_view>& names,
                       std::vector<std::string_view>& words, std::size_t max) const;

  /// The same without the words (tests).
  std::size_t names_of(NameKind kind, std::string_view group,
                       std::vector<std::string_view>& names, std::size_t max) const;

 private:
  enum class Phase {
    kIdle,  // nothing to build, or never asked
    kCommandsFile,
    kMappingCommands,
    kDatarefList,   // X-Plane 12's list
    kDatarefsFile,  // DataRefs.txt: the datarefs, or on X-Plane 12 their words
    kCockpit,
    kGroups,
  };
  // A numeric dataref of X-Plane's list, kept for the next build.
  struct Listed {
    std::string name;  // copied: X-Plane's text may not last
    Sim::Ref ref = nullptr;
    int types = 0;
    int elements = 0;  // listed elements of an array; 0 for a scalar
    bool array = false;
    bool writable = false;
  };
  // One entry of a group: a name and its words.
  struct Member {
    std::uint32_t item = 0;  // into the kind's names
    CatalogueWords words;
    bool operator==(const Member&) const = default;
  };
  struct Group {
    std::string name;
    std::uint32_t first = 0;  // into the kind's members
    std::uint32_t count = 0;
  };
  struct Kind {
    std::vector<Group> groups;       // in order
    std::vector<std::string> names;  // the groups' names, in the same order
    std::vector<Member> members;
  };
  // One catalogue: what a build makes, and what is in force.
  struct Built {
    std::vector<CatalogueCommand> commands;
    std::vector<CatalogueDataref> datarefs;
    std::string words;
    Kind kinds[2];
    CatalogueView view;
  };
  struct Found {  // a cockpit name X-Plane has, for the cockpit's group
    std::string name;
    CatalogueWords tooltip;
  };

  void stale();
  void start();
  /// Opens a list file (logging when it cannot be); false when none.
  bool open(LineFile& file, const char* name);
  /// Reads lines of `file` while the frame's bytes and names last; true
  /// when the file is done (and its problems logged).
  template <typename Take>
  bool read_lines(LineFile& file, const Take& take);
  void file_done(const LineFile& file, const char* name);
  CatalogueWords add_words(std::string_view text);
  void add_command(std::string_view name, CatalogueWords words);
  void add_dataref(std::string_view path, int first, int elements, bool writable,
                   CatalogueWords words);
  void dataref_line(std::string_view line);
  /// True when the list is done.
  bool step_list();
  void step_cockpit();
  void finish();
  void finish_stage();
  void make_groups(NameKind kind);
  /// Sorts what this frame added and merges it into what was sorted.
  void merge_added();
  bool same_as_in_force() const;
  void step_phase();

  Sim& sim_;
  detail::BoundedLog& log_;
  Phase phase_ = Phase::kIdle;
  bool wanted_ = false;  // asked for once: builds follow the sim from then on
  bool stale_ = true;    // the catalogue in force is not for what the sim has
  std::uint64_t generation_ = 0;
  double not_before_ = 0;  // sim_.now() before which no build follows the sim
  std::vector<std::string> mapping_commands_;
  std::vector<CockpitName> cockpit_[2];

  std::unique_ptr<Built> force_;
  std::unique_ptr<Built> previous_;
  std::unique_ptr<Built> next_;  // the build under way

  // The build under way: the frame's share left, the file being read, and
  // how much is left out.
  std::size_t bytes_left_ = 0;
  std::size_t names_left_ = 0;
  LineFile file_;
  std::filesystem::path path_;
  std::string opened_[2];  // the last line logged of opening each file
  std::string read_[2];    // and of reading it
  int skipped_lines_ = 0;
  bool first_line_ = true;
  std::size_t mapping_next_ = 0;
  std::size_t listed_next_ = 0;  // of listed_, expanded into this build
  std::size_t cockpit_next_ = 0;
  int cockpit_kind_ = 0;
  bool counted_ = false;  // X-Plane's list counted in this build
  int list_count_ = 0;
  bool too_many_commands_ = false;
  bool too_many_datarefs_ = false;
  bool too_many_words_ = false;
  bool from_list_ = false;
  int orphans_ = 0;
  int groups_done_ = 0;
  std::vector<Found> found_[2];
  std::size_t cockpit_found_[2] = {0, 0};

  // X-Plane 12's list as read so far: how many it held, its numeric ones.
  int list_read_ = 0;
  std::vector<Listed> listed_;
  std::vector<Sim::Ref> refs_;  // a frame's refs of the list

  std::size_t commands_sorted_ = 0;
  std::size_t datarefs_sorted_ = 0;
  // Where the merges put what they merge, during a build.
  std::vector<CatalogueCommand> command_scratch_;
  std::vector<CatalogueDataref> dataref_scratch_;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_CATALOGUE_H_
