// The loaded aircraft's cockpit objects read for the switches they name: every
// OBJ8 manipulator's kind, its command(s) or dataref(s) and its tooltip, the
// pilot's words for it on the panel ("Battery master").
//
// Which objects: those the .acf lists (`P _obja/<n>/_v10_att_file_stl <path>`,
// relative to the aircraft's objects/ folder, file names matched without
// regard to case) and `<acf>_cockpit*.obj` beside the .acf; only when the .acf
// lists none, every .obj under the aircraft's folder but liveries/. Nothing
// outside the aircraft's folder is read (no path of the .acf, no symbolic
// link), each file at most once, only regular files (a FIFO, a device or a
// folder named .obj is skipped, never opened).
//
// Bounded: CockpitLimits (64 MiB read per aircraft, 20,000 manipulators, a
// line of 1 MiB); every bound reached, and every kind of file or name skipped,
// is one line of CockpitRead::log_lines. Streamed a chunk at a time, with a
// stop flag looked at between chunks and between folder entries.
//
// Pure functions of the files: no XPLM, no logging of their own; any thread
// (brenlow.xpl reads on a thread of its own, cockpit_reader.h). They throw
// nothing but std::bad_alloc.

#ifndef BRENLOW_XPLANE_CORE_COCKPIT_OBJECTS_H_
#define BRENLOW_XPLANE_CORE_COCKPIT_OBJECTS_H_

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brenlow::xplane::cockpit {

/// A tooltip is cut to this many bytes, on a character boundary.
inline constexpr std::size_t MAX_TOOLTIP_BYTES = 80;

struct CockpitLimits {
  /// Bytes read per aircraft, the .acf included.
  std::size_t bytes = std::size_t{64} << 20;
  std::size_t manipulators = 20000;
  /// A longer line is skipped whole (never held whole in memory).
  std::size_t line_bytes = std::size_t{1} << 20;
  /// Folder entries looked at when every .obj of the folder is read.
  std::size_t folder_entries = 100000;
};

/// One manipulator: what a click on one part of the cockpit drives.
struct Manipulator {
  /// Its record's keyword ("ATTR_manip_command_knob"); a static text.
  std::string_view keyword;
  /// In the record's order (cmd+ before cmd−); names that follow the name rule.
  std::vector<std::string> commands;
  std::vector<std::string> datarefs;
  /// Valid UTF-8, at most MAX_TOOLTIP_BYTES; empty when it has none.
  std::string tooltip;
};

/// The manipulator records of OBJ8 lines, collected and deduplicated on
/// (keyword, names, tooltip). Lines are given one at a time without their
/// line break.
class ManipulatorCollector {
 public:
  explicit ManipulatorCollector(
      std::size_t max_manipulators = CockpitLimits{}.manipulators)
      : max_(max_manipulators) {}

  /// One line of an object (after its header).
  void line(std::string_view line);
  /// The next object begins: no manipulator to add a wheel or a detent to.
  void next_object() { previous_.reset(); }

  const std::vector<Manipulator>& manipulators() const { return manipulators_; }
  std::vector<Manipulator> take() { return std::move(manipulators_); }
  /// Lines with an ATTR_manip_ keyword this reader does not know.
  std::size_t unknown_keywords() const { return unknown_; }
  /// Names left out for breaking the name rule, and the first of them.
  std::size_t bad_names() const { return bad_names_; }
  const std::string& first_bad_name() const { return first_bad_name_; }
  /// Whether a manipulator was left out for the bound.
  bool full() const { return full_; }

 private:
  std::size_t max_;
  std::vector<Manipulator> manipulators_;
  std::unordered_map<std::string, std::size_t> seen_;  // dedup key -> index
  std::optional<std::size_t> previous_;
  std::size_t unknown_ = 0;
  std::size_t bad_names_ = 0;
  std::string first_bad_name_;
  bool full_ = false;
};

/// A tooltip as the pilot reads it: UTF-8 as it stands, else read as
/// Windows-1252; control characters as spaces, protocol::WORDS_SEPARATOR as
/// " - ", blanks trimmed at both ends, cut to MAX_TOOLTIP_BYTES on a character
/// boundary. "none" (a placeholder some files write) is no tooltip.
std::string tooltip_text(std::string_view raw);

/// Checks an OBJ8 file's first three lines, one at a time: `A` or `I` (after
/// an optional UTF-8 byte-order mark), `800` (text may follow), `OBJ`.
class HeaderCheck {
 public:
  enum class Verdict { kMore, kObj8, kNot };
  Verdict line(std::string_view line);

 private:
  int seen_ = 0;
};

/// An .acf line naming an attached object: its number and its path as
/// written (trimmed); nothing for any other line.
struct AcfObject {
  long number = 0;
  std::string path;
};
std::optional<AcfObject> acf_object_of_line(std::string_view line);

/// Where an object path of the .acf leads: `objects/<path>` in `folder`,
/// each name matched without regard to case where it does not match as it
/// stands, `..` climbing out of objects/. A path that is absolute or climbs
/// out of `folder` is kOutside; one that names nothing is kMissing.
struct ObjectPath {
  enum class Found { kFile, kMissing, kOutside };
  Found found = Found::kMissing;
  std::filesystem::path path;  // kFile: lexical, inside `folder`
};
ObjectPath resolve_object_path(const std::filesystem::path& folder,
                               std::string_view acf_path);

/// What one aircraft's reading gave.
struct CockpitRead {
  std::vector<Manipulator> manipulators;
  /// Objects read (OBJ8 files).
  std::size_t objects = 0;
  /// The Log.txt lines: one per bound reached and per kind of file or name
  /// skipped, then the summary (`cockpit: 4 objects, 1,046 switches, 143
  /// commands, 806 datarefs`, or why nothing was read). Without prefix.
  std::vector<std::string> log_lines;
  /// Whether the reading was stopped before its end (nothing of it is used).
  bool stopped = false;
};

/// Reads the cockpit of the aircraft whose .acf is `acf` (an absolute path).
/// Returns early, with `stopped`, once `stop` is true.
CockpitRead read_cockpit(const std::filesystem::path& acf, const std::atomic<bool>& stop,
                         const CockpitLimits& limits = {});

/// `n` with a comma between thousands ("1,046").
std::string with_thousands(std::size_t n);

}  // namespace brenlow::xplane::cockpit

#endif  // BRENLOW_XPLANE_CORE_COCKPIT_OBJECTS_H_
