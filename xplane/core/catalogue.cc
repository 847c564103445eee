// Catalogue: the build's phases, one frame's share at a time, and the
// groups made of what it took.

#include "xplane/core/catalogue.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <utility>

#include "protocol/protocol.h"

namespace brenlow::xplane {
namespace {

/// Names a frame's share of making the groups goes over (each stage whole).
constexpr std::size_t MAX_GROUP_WORK_PER_FRAME = 8000;

// Copies the char8_t text byte for byte into a plain string, the form the log lines are built
// from.
std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// An empty line is blank too: find_first_not_of finds nothing in it.
bool blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

/// A name a list may show: no empty segment (a '/' first, last or twice).
bool listable(std::string_view name) {
  // "sim/a/b" and "a" pass; "/a", "a/" and "a//b" do not. make_groups() cuts names at each '/', so
  // an empty segment would become a group with an empty part in its name.
  return !name.starts_with('/') && !name.ends_with('/') &&
         name.find("//") == std::string_view::npos;
}

}  // namespace

// Does no reading: the first build begins with want().
Catalogue::Catalogue(Sim& sim, detail::BoundedLog& log) : sim_(sim), log_(log) {}

Catalogue::~Catalogue() = default;

// Gathers the commands the mapping's actions name, from the built-in, file and profile rows, each
// name once in the order met. Whether X-Plane has them is asked later, in the kMappingCommands
// phase, so this makes no call to the sim.
void Catalogue::aircraft_loaded(const Mapping& mapping) {
  std::vector<std::string> names;
  for (const auto* rows :
       {&mapping.commands, &mapping.file_commands, &mapping.profile_commands}) {
    for (const auto& row : *rows) {
      for (const Action& action : row) {
        if (protocol::valid_xp_path(action.command) &&
            std::find(names.begin(), names.end(), action.command) == names.end())
          names.push_back(action.command);
      }
    }
  }
  mapping_commands_ = std::move(names);
  // When no build is under way the mark is enough, and step() starts one in its time. Otherwise
  // start() below clears the mark again, since the fresh build reads the new names from the
  // beginning.
  stale();
  // A build for the aircraft before is of no use: it starts again.
  if (building()) start();
}

void Catalogue::datarefs_added() { stale(); }

void Catalogue::look_again() { stale(); }

// Replaces both lists whole; names past MAX_COCKPIT_NAMES are dropped from the end. step_cockpit()
// checks its position against the list's size at each name, so a list changed during a build is
// not read past its end, and the mark makes another build follow.
void Catalogue::set_cockpit(std::vector<CockpitName> commands,
                            std::vector<CockpitName> datarefs) {
  if (commands.size() > MAX_COCKPIT_NAMES) commands.resize(MAX_COCKPIT_NAMES);
  if (datarefs.size() > MAX_COCKPIT_NAMES) datarefs.resize(MAX_COCKPIT_NAMES);
  cockpit_[0] = std::move(commands);
  cockpit_[1] = std::move(datarefs);
  stale();
}

// Only a flag. step() looks at it when idle, so a change that comes during a build lets that build
// finish and then causes one more.
void Catalogue::stale() { stale_ = true; }

// Starts the first build at once, without regard to not_before_. Further calls do nothing while a
// build runs or once one is in force.
void Catalogue::want() {
  wanted_ = true;
  // Once one is in force, the next follows the sim by itself (step()).
  if (building() || force_) return;
  start();
}

// The span points into the build in force, so it is empty until the first one is finished. A
// caller that keeps it should watch for the build being replaced.
std::span<const std::string> Catalogue::groups(NameKind kind) const {
  if (!force_) return {};
  return force_->kinds[kind == NameKind::kCommands ? 0 : 1].names;
}

// Puts every cursor of a build back to its beginning. listed_ and list_read_ are left alone on
// purpose: what earlier builds read of X-Plane's dataref list is gone over again from listed_, and
// only indices past list_read_ are asked for.
void Catalogue::start() {
  // Cleared before any reading, so that a change arriving during the build sets it again and is
  // not lost.
  stale_ = false;
  next_ = std::make_unique<Built>();
  commands_sorted_ = 0;
  datarefs_sorted_ = 0;
  mapping_next_ = 0;
  listed_next_ = 0;
  cockpit_next_ = 0;
  cockpit_kind_ = 0;
  counted_ = false;
  too_many_commands_ = false;
  too_many_datarefs_ = false;
  too_many_words_ = false;
  from_list_ = false;
  orphans_ = 0;
  groups_done_ = 0;
  found_[0].clear();
  found_[1].clear();
  // Without Commands.txt the build still goes on, with the mapping's and the cockpit's commands.
  phase_ = open(file_, "Commands.txt") ? Phase::kCommandsFile : Phase::kMappingCommands;
}

// Opens one of the two lists and resets the state that read_lines() and file_done() share between
// them. Returns false, with the reason logged, when there is nothing to read; the caller then goes
// to the next phase.
bool Catalogue::open(LineFile& file, const char* name) {
  file = LineFile();
  skipped_lines_ = 0;
  first_line_ = true;
  // One slot for each file, holding the last problem logged about it, so that trouble with one
  // does not silence the other.
  std::string& said = opened_[std::string_view(name) == "Commands.txt" ? 0 : 1];
  // A file's problem is logged when it first shows, not at each build.
  const auto say = [&](std::string line) {
    if (line != said) log_.line(line);
    said = std::move(line);
  };
  const std::filesystem::path folder = sim_.xplane_folder();
  if (folder.empty()) {
    say(std::string("catalogue: X-Plane's folder is not known: ") + name + " not read");
    return false;
  }
  // Kept in the member because file_done() names the file in its line when the reading is over.
  path_ = folder / "Resources" / "plugins" / name;
  std::string why;
  switch (file.open(path_, &why)) {
    // Forgetting the old problem lets it be logged again if the file goes missing later.
    case LineFile::Opened::kOk: said.clear(); return true;
    case LineFile::Opened::kMissing:
      say("catalogue: no " + std::string(name) + " at " + utf8_path(path_) +
          ": its names are not listed");
      return false;
    case LineFile::Opened::kUnreadable:
      say("catalogue: " + utf8_path(path_) + " cannot be read (" + why +
          "): its names are not listed");
      return false;
  }
  return false;
}

// Hands the file's lines to `take` within the frame's share of bytes and names. True means the
// file is finished, false that the next frame should go on; the LineFile keeps the position
// between calls.
template <typename Take>
bool Catalogue::read_lines(LineFile& file, const Take& take) {
  // A dataref line takes up to MAX_LISTED_ELEMENTS names: one is taken only
  // while that many are left in the frame's share.
  while (names_left_ >= static_cast<std::size_t>(MAX_LISTED_ELEMENTS)) {
    // Lines already in the buffer are used up before more is read. The end is asked about only
    // when no line is left, so the last lines are not lost.
    const std::optional<std::string_view> line = file.line();
    if (line) {
      take(*line);
      first_line_ = false;
      continue;
    }
    if (file.at_end()) return true;
    if (bytes_left_ == 0) return false;
    bytes_left_ -= file.read(bytes_left_);
  }
  return false;
}

// Logs in one line what was left out of a file. Three unusable lines in a DataRefs.txt that was
// also cut give "3 lines that name no numeric dataref skipped; only its first 16 MiB read" after
// the path. It must run before file_ is replaced, as the counts are read from it.
void Catalogue::file_done(const LineFile& file, const char* name) {
  std::string what;
  auto add = [&what](const std::string& part) {
    what += what.empty() ? part : "; " + part;
  };
  if (skipped_lines_ > 0) {
    add(std::to_string(skipped_lines_) +
        (skipped_lines_ == 1 ? " line that names no " : " lines that name no ") +
        (std::string_view(name) == "Commands.txt" ? "command" : "numeric dataref") +
        " skipped");
  }
  if (file.long_lines() > 0)
    add(std::to_string(file.long_lines()) +
        (file.long_lines() == 1 ? " line" : " lines") + " over 4096 bytes skipped");
  if (file.cut_short()) add("only its first 16 MiB read");
  if (file.failed()) add("a read failed: the rest left out");
  // Logged when it first shows, not again at each build of the same file.
  std::string& said = read_[std::string_view(name) == "Commands.txt" ? 0 : 1];
  const std::string line =
      what.empty() ? "" : "catalogue: " + utf8_path(path_) + ": " + what;
  if (!line.empty() && line != said) log_.line(line);
  // Stored even when empty, so a problem that went away and came back is logged anew.
  said = line;
}

// Appends the cleaned text to the build's one string and returns its place there: with 100 bytes
// held, 10 more give {100, 10}. Offsets stay valid when the string grows, which pointers would
// not. Zero bytes stand for no words, both for an empty text and for one that no longer fits.
CatalogueWords Catalogue::add_words(std::string_view text) {
  const std::string words = clean_words(text);
  if (words.empty()) return {};
  std::string& all = next_->words;
  if (all.size() + words.size() > MAX_CATALOGUE_WORDS_BYTES) {
    too_many_words_ = true;
    return {};
  }
  const CatalogueWords w{static_cast<std::uint32_t>(all.size()),
                         static_cast<std::uint32_t>(words.size())};
  all += words;
  return w;
}

// Appends without looking for duplicates: the same name may come from the file, the mapping and
// the cockpit, and unique_names() joins them at the end. Only a name really added counts against
// the frame's share.
void Catalogue::add_command(std::string_view name, CatalogueWords words) {
  if (!listable(name)) return;
  if (next_->commands.size() >= MAX_CATALOGUE_COMMANDS) {
    too_many_commands_ = true;
    return;
  }
  next_->commands.push_back({std::string(name), words});
  --names_left_;
}

// A count of 0 is a scalar, listed once under its bare path. Otherwise each element gets an entry:
// first 0 and count 3 give path[0], path[1] and path[2], while first 5 and count 1 give just
// path[5]. The elements share one stretch of words.
void Catalogue::add_dataref(std::string_view path, int first, int count, bool writable,
                            CatalogueWords words) {
  if (!listable(path)) return;
  const bool array = count > 0;
  for (int i = first; i < first + (array ? count : 1); ++i) {
    // Checked for each element, so an array that meets the limit is listed in part.
    if (next_->datarefs.size() >= MAX_CATALOGUE_DATAREFS) {
      too_many_datarefs_ = true;
      return;
    }
    CatalogueDataref& d = next_->datarefs.emplace_back();
    d.name = path;
    // The length before the index is added, which lets the path be told from "path[3]" without
    // searching for the bracket.
    d.path_bytes = static_cast<std::uint32_t>(path.size());
    d.writable = writable;
    d.words = words;
    if (array) {
      d.index = i;
      d.name += '[' + std::to_string(i) + ']';
    }
    --names_left_;
  }
}

// Takes one line of DataRefs.txt in one of two ways: as words for datarefs X-Plane itself has
// listed, or, when there is no such list, as the source of the entries.
void Catalogue::dataref_line(std::string_view line) {
  const auto d = dataref_of_line(line);
  if (!d) {
    if (!first_line_ && !blank(line)) ++skipped_lines_;  // the first: the header
    return;
  }
  // Bytes alone give no number to show. This is a valid line, so it is not counted as skipped.
  if (d->types == Sim::kTypeData) return;
  if (from_list_) {
    // X-Plane 12: the file only says what the listed datarefs are.
    auto& datarefs = next_->datarefs;
    // Arrays are in the list by element, so the search is for "path[0]". A line that says array
    // where X-Plane has a scalar, or the reverse, finds nothing and adds no words. The search
    // needs the entries sorted, which merge_added() sees to before this phase.
    const bool array = (d->types & (Sim::kTypeIntArray | Sim::kTypeFloatArray)) != 0;
    const std::string first = std::string(d->name) + (array ? "[0]" : "");
    auto at = std::lower_bound(
        datarefs.begin(), datarefs.end(), first,
        [](const CatalogueDataref& e, const std::string& n) { return e.name < n; });
    // lower_bound gives the next name when the wanted one is absent, hence the comparison of
    // paths. Entries that have words already keep them, so the first line for a dataref wins.
    if (at == datarefs.end() || at->path() != d->name || at->words.bytes != 0) return;
    const CatalogueWords words = add_words(dataref_words(*d));
    // Goes by path and not by index, because byte order puts path[10] before path[2]. The elements
    // are still next to one another.
    for (; at != datarefs.end() && at->path() == d->name; ++at) at->words = words;
    return;
  }
  if (d->elements == 0 && (d->types & (Sim::kTypeIntArray | Sim::kTypeFloatArray)) != 0) {
    // An array whose size the list does not say: X-Plane's own.
    const Sim::Ref ref = sim_.find_dataref(std::string(d->name).c_str());
    // A dataref X-Plane does not have counts as size 0 and is left out.
    const int size = ref == nullptr ? 0 : sim_.array_size(ref, d->types);
    if (size > 0)
      add_dataref(d->name, 0, std::min(size, MAX_LISTED_ELEMENTS), d->writable,
                  add_words(dataref_words(*d)));
  } else {
    // Zero elements here can only be a scalar, as arrays of unknown size went the other way;
    // add_dataref() lists it once.
    add_dataref(d->name, 0, std::min(d->elements, MAX_LISTED_ELEMENTS), d->writable,
                add_words(dataref_words(*d)));
  }
}

// One frame's share of work. An idle catalogue starts a build only when it is wanted, something
// has changed and the waiting time is over; then one phase advances, and what it added is sorted
// in. An exception drops the build and is passed on to the caller.
void Catalogue::step() {
  if (phase_ == Phase::kIdle) {
    // Once wanted, the catalogue follows the sim, a build at most every
    // CATALOGUE_REBUILD_SECONDS (a storm of added datarefs is one build).
    if (!wanted_ || !stale_ || sim_.now() < not_before_) return;
    start();
  }
  // Both shares are refilled at each call and not carried over, so a frame that used little does
  // not make the next one longer.
  bytes_left_ = CATALOGUE_BYTES_PER_FRAME;
  names_left_ = CATALOGUE_NAMES_PER_FRAME;
  try {
    const Phase before = phase_;
    step_phase();
    // Sorting in each frame's additions as they come spreads the cost, where one sort at the end
    // would fall on a single frame. It also has to happen before the groups are made, since they
    // rely on sorted names.
    merge_added();
    // The cockpit's look-ups done, the groups follow in the same frame.
    if (before == Phase::kCockpit && phase_ == Phase::kGroups) step_phase();
  } catch (...) {
    // Out of memory: the build is dropped whole (the one in force stays),
    // and made again a while later.
    next_.reset();
    file_ = LineFile();
    phase_ = Phase::kIdle;
    stale_ = true;
    not_before_ = sim_.now() + CATALOGUE_REBUILD_SECONDS;
    throw;
  }
}

// Advances the current phase by one share. The order is Commands.txt, the mapping's commands,
// X-Plane's dataref list if it has one, DataRefs.txt, the cockpit's names, the groups, then idle.
// Phases with no file to read are passed over.
void Catalogue::step_phase() {
  switch (phase_) {
    case Phase::kCommandsFile: {
      const bool done = read_lines(file_, [this](std::string_view line) {
        if (const auto name = command_of_line(line)) {
          add_command(*name, add_words(command_words_of_line(line)));
        } else if (!blank(line)) {
          ++skipped_lines_;
        }
      });
      // Once the limit is met the rest of the file could add nothing, so reading stops there.
      if (done || too_many_commands_) {
        file_done(file_, "Commands.txt");
        file_ = LineFile();
        phase_ = Phase::kMappingCommands;
      }
      break;
    }
    case Phase::kMappingCommands:
      // The mapping's own commands, of the aircraft and its plugins: listed
      // when X-Plane has them.
      while (names_left_ > 0 && mapping_next_ < mapping_commands_.size()) {
        const std::string& name = mapping_commands_[mapping_next_++];
        if (sim_.find_command(name.c_str()) != nullptr) add_command(name, {});
      }
      if (mapping_next_ < mapping_commands_.size()) break;
      // from_list_ changes what DataRefs.txt is for: with X-Plane's own list the file gives only
      // words, without it the entries themselves.
      if (sim_.has_dataref_list()) {
        from_list_ = true;
        phase_ = Phase::kDatarefList;
      } else {
        phase_ = open(file_, "DataRefs.txt") ? Phase::kDatarefsFile : Phase::kCockpit;
      }
      break;
    case Phase::kDatarefList:
      if (step_list()) {
        merge_added();  // the words are looked up in the sorted list
        phase_ = open(file_, "DataRefs.txt") ? Phase::kDatarefsFile : Phase::kCockpit;
      }
      break;
    case Phase::kDatarefsFile: {
      const bool done =
          read_lines(file_, [this](std::string_view line) { dataref_line(line); });
      if (done || too_many_datarefs_) {
        file_done(file_, "DataRefs.txt");
        file_ = LineFile();
        phase_ = Phase::kCockpit;
      }
      break;
    }
    case Phase::kCockpit: step_cockpit(); break;
    case Phase::kGroups: finish(); break;
    case Phase::kIdle: break;
  }
}

// Adds entries from X-Plane's dataref list and returns true when it has all been gone over. New
// datarefs are first put into listed_, and the loop then takes them from there like the old ones,
// so both go through the same checks.
bool Catalogue::step_list() {
  if (!counted_) {
    // Datarefs listed after this count wait for the next build.
    list_count_ = std::max(0, sim_.count_datarefs());
    counted_ = true;
  }
  std::size_t looked_left = CATALOGUE_NAMES_PER_FRAME;
  const auto element_names = static_cast<std::size_t>(MAX_LISTED_ELEMENTS);
  while (!too_many_datarefs_ && names_left_ >= element_names && looked_left > 0) {
    // First what earlier builds read of the list, then its new datarefs.
    if (listed_next_ < listed_.size()) {
      Listed& l = listed_[listed_next_++];
      --looked_left;
      // The entry stays in listed_, so a dataref whose plugin returns is listed again by a later
      // build without being read anew.
      if (!sim_.is_good(l.ref)) {
        ++orphans_;  // its plugin is gone; back when it is
        continue;
      }
      if (l.array && l.elements == 0) {
        // Sized 0 when first listed (an aircraft's array made later).
        --looked_left;
        // A size above 0 is kept in the entry and not asked for again. One that is still 0 leaves
        // the array out of this build, and the next build asks once more.
        l.elements = std::min(sim_.array_size(l.ref, l.types), MAX_LISTED_ELEMENTS);
        if (l.elements <= 0) {
          l.elements = 0;
          continue;
        }
      }
      // No words yet: the DataRefs.txt phase that follows fills them in by name.
      add_dataref(l.name, 0, l.elements, l.writable, {});
      continue;
    }
    // The batch is small enough that its names would fit the share even if each dataref were an
    // array of full length: with room for 1000 names and arrays of up to 100, at most 10 are read.
    const int wanted = std::min({list_count_ - list_read_, static_cast<int>(looked_left),
                                 static_cast<int>(names_left_ / element_names)});
    // Nothing new is left to read, or no room is left for it in this frame; the test after the
    // loop tells which.
    if (wanted <= 0) break;
    refs_.resize(static_cast<std::size_t>(wanted));
    sim_.datarefs_by_index(list_read_, wanted, refs_.data());
    // Moves past the whole batch, null and unusable entries included, so no index is asked for
    // twice, in this build or a later one.
    list_read_ += wanted;
    looked_left -= static_cast<std::size_t>(wanted);
    for (const Sim::Ref ref : refs_) {
      if (ref == nullptr) continue;
      const Sim::DatarefInfo info = sim_.dataref_info(ref);
      if (!protocol::valid_xp_path(info.name) || !listable(info.name)) continue;
      Listed l{std::string(info.name), ref, info.types, 0, false, info.writable};
      // A scalar type takes precedence: a dataref that offers both a number and an array is listed
      // once, without elements.
      if ((info.types & (Sim::kTypeInt | Sim::kTypeFloat | Sim::kTypeDouble)) == 0) {
        if ((info.types & (Sim::kTypeIntArray | Sim::kTypeFloatArray)) == 0)
          continue;  // bytes, or nothing a number can be read from
        l.array = true;
      }
      // Taken in this build from the entries kept (sized, asked whether good).
      listed_.push_back(std::move(l));
    }
  }
  if (too_many_datarefs_ || (list_read_ >= list_count_ && listed_next_ >= listed_.size()))
    return true;
  return false;
}

// Looks up the names the cockpit uses, commands first and then datarefs. Those X-Plane has are
// added to the lists and also noted in found_ with their tooltips, from which finish_stage() makes
// the cockpit's own groups.
void Catalogue::step_cockpit() {
  // Two, because a name can cost one for the look-up and one for the entry it adds; with less left
  // the count would wrap below zero.
  while (names_left_ >= 2 && cockpit_kind_ < 2) {
    const std::vector<CockpitName>& names = cockpit_[cockpit_kind_];
    if (cockpit_next_ >= names.size()) {
      ++cockpit_kind_;
      cockpit_next_ = 0;
      continue;
    }
    const CockpitName& c = names[cockpit_next_++];
    names_left_ -= 1;  // the look-up; what is added counts besides
    if (cockpit_kind_ == 0) {
      if (!protocol::valid_xp_path(c.name) || !listable(c.name) ||
          sim_.find_command(c.name.c_str()) == nullptr)
        continue;
      add_command(c.name, {});
      // Noted by name and not by position, since positions change until sorting and the removal of
      // duplicates are done.
      found_[0].push_back({c.name, add_words(c.tooltip)});
      continue;
    }
    if (!protocol::valid_xp_dataref_name(c.name)) continue;
    // For a name without a bracket `open` is npos, and substr then takes the whole name as the
    // path.
    const std::size_t open = c.name.find('[');
    const std::string path = c.name.substr(0, open);
    int index = -1;
    // The index is read without a test of the result: this counts on valid_xp_dataref_name()
    // having accepted the brackets above.
    if (open != std::string::npos)
      index = static_cast<int>(
          *protocol::parse_xp_index(std::string_view(c.name).substr(open)));
    const Sim::Ref ref = sim_.find_dataref(path.c_str());
    if (ref == nullptr || !sim_.is_good(ref)) continue;
    const int types = sim_.dataref_types(ref);
    const bool scalar =
        (types & (Sim::kTypeInt | Sim::kTypeFloat | Sim::kTypeDouble)) != 0;
    const bool array = (types & (Sim::kTypeIntArray | Sim::kTypeFloatArray)) != 0;
    std::string name = path;
    // "a/b" gives the scalar itself, or a/b[0] when it is only an array. "a/b[3]" needs an array
    // of at least 4 elements. An index on a plain scalar is passed over.
    if (index < 0 && scalar) {
      add_dataref(path, 0, 0, sim_.can_write(ref), {});
    } else if (array) {
      if (index < 0) index = 0;  // an array by its name: its first element
      if (index >= sim_.array_size(ref, types)) continue;
      // The index may lie beyond the MAX_LISTED_ELEMENTS that the other phases list, so an element
      // the cockpit uses far into an array still gets its entry.
      add_dataref(path, index, 1, sim_.can_write(ref), {});
      // Must be spelled just as add_dataref() spells it: finish_stage() finds the entry by an
      // exact match of the name.
      name += '[' + std::to_string(index) + ']';
    } else {
      continue;
    }
    found_[1].push_back({std::move(name), add_words(c.tooltip)});
  }
  if (cockpit_kind_ >= 2) phase_ = Phase::kGroups;
}

namespace {

/// Sorts what `names` holds past `sorted` and merges it into the sorted part
/// through `scratch` (std::inplace_merge's buffer comes from the nothrow
/// operator new, which a program that replaces operator new may not match).
template <typename T>
void merge_tail(std::vector<T>& names, std::size_t& sorted, std::vector<T>& scratch) {
  if (sorted >= names.size()) return;
  const auto less = [](const T& a, const T& b) { return a.name < b.name; };
  const auto middle = names.begin() + static_cast<std::ptrdiff_t>(sorted);
  std::sort(middle, names.end(), less);
  if (sorted > 0) {
    scratch.clear();
    scratch.reserve(names.size());
    std::merge(std::make_move_iterator(names.begin()), std::make_move_iterator(middle),
               std::make_move_iterator(middle), std::make_move_iterator(names.end()),
               std::back_inserter(scratch), less);
    // After the swap `scratch` holds the old buffer with its moved-from names, and its room is
    // used again by the next merge.
    names.swap(scratch);
  }
  sorted = names.size();
}

/// Each name once: of equal ones the first kept, with words when any had.
template <typename T>
void unique_names(std::vector<T>& names) {
  // Needs sorted names, so that equal ones are neighbours. For a (no words), a (words W), b: the
  // second a gives W to the first and is dropped, b moves to place 1, and the erase cuts the list
  // to 2.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (kept > 0 && names[kept - 1].name == names[i].name) {
      if (names[kept - 1].words.bytes == 0) names[kept - 1].words = names[i].words;
      continue;
    }
    if (kept != i) names[kept] = std::move(names[i]);
    ++kept;
  }
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(kept), names.end());
}

}  // namespace

void Catalogue::merge_added() {
  // finish_stage() gives up next_ at the end of a build, and step() calls this right after.
  if (!next_) return;
  merge_tail(next_->commands, commands_sorted_, command_scratch_);
  merge_tail(next_->datarefs, datarefs_sorted_, dataref_scratch_);
}

// Divides one sorted list into groups by path segments. With a depth of 2, "a" goes to the
// top-level group, "a/b" to group "a", and "a/b/c" and "a/b/d" to group "a/b". Members hold
// positions in the list, so the list must not be reordered afterwards.
void Catalogue::make_groups(NameKind which) {
  Built& b = *next_;
  const bool commands = which == NameKind::kCommands;
  Kind& kind = b.kinds[commands ? 0 : 1];
  const std::size_t depth =
      commands ? protocol::COMMAND_GROUP_DEPTH : protocol::DATAREF_GROUP_DEPTH;
  // Reads either list by position, so that the same grouping serves commands and datarefs.
  const auto name_at = [&](std::size_t i) -> std::string_view {
    return commands ? std::string_view(b.commands[i].name)
                    : std::string_view(b.datarefs[i].name);
  };
  const auto words_at = [&](std::size_t i) {
    return commands ? b.commands[i].words : b.datarefs[i].words;
  };
  const std::size_t size = commands ? b.commands.size() : b.datarefs.size();

  struct Place {
    Kind& kind;
    std::size_t depth;
    const decltype(name_at)& name_of;
    const decltype(words_at)& words_of;

    /// A group of `items` named `name`, in runs when too many.
    void emit(std::string_view name, const std::vector<std::uint32_t>& items) const {
      // Rounded up: with a limit of 100, 250 items make three groups "x (1)", "x (2)" and "x (3)"
      // of 100, 100 and 50. No items make no group.
      const std::size_t runs =
          (items.size() + protocol::MAX_GROUP_NAMES - 1) / protocol::MAX_GROUP_NAMES;
      for (std::size_t run = 0; run < runs; ++run) {
        Group g;
        g.name = std::string(name);
        if (runs > 1) g.name += " (" + std::to_string(run + 1) + ")";
        // A group is a range in kind.members, so the groups can be sorted later without moving
        // their members.
        g.first = static_cast<std::uint32_t>(kind.members.size());
        const std::size_t end =
            std::min(items.size(), (run + 1) * protocol::MAX_GROUP_NAMES);
        for (std::size_t i = run * protocol::MAX_GROUP_NAMES; i < end; ++i)
          kind.members.push_back({items[i], words_of(items[i])});
        g.count = static_cast<std::uint32_t>(kind.members.size() - g.first);
        kind.groups.push_back(std::move(g));
      }
    }

    /// The names [lo, hi), each beginning with `path` and '/' (`segments`
    /// segments; none: every name): in the group `path`, or split by the
    /// next segment, while they start deeper or are too many.
    void operator()(std::size_t lo, std::size_t hi, std::string_view path,
                    std::size_t segments) const {
      const std::string_view group = segments == 0 ? protocol::TOP_LEVEL_GROUP : path;
      std::vector<std::uint32_t> stay;
      // Deep enough and small enough: the range stays one group, whatever further segments its
      // names have.
      if (segments >= depth && hi - lo <= protocol::MAX_GROUP_NAMES) {
        for (std::size_t i = lo; i < hi; ++i)
          stay.push_back(static_cast<std::uint32_t>(i));
        emit(group, stay);
        return;
      }
      // Skips the path and its '/', so the next search finds the end of the following segment.
      const std::size_t from = segments == 0 ? 0 : path.size() + 1;
      std::size_t i = lo;
      while (i < hi) {
        const std::string_view name = name_of(i);
        const std::size_t slash = name.find('/', from);
        // With no further segment the name cannot be split off. If too many such names gather,
        // emit() numbers the groups instead.
        if (slash == std::string_view::npos) {
          stay.push_back(static_cast<std::uint32_t>(i++));
          continue;
        }
        // Names that begin alike are together in byte order.
        const std::string_view sub = name.substr(0, slash + 1);
        std::size_t j = i + 1;
        while (j < hi && name_of(j).starts_with(sub)) ++j;
        (*this)(i, j, name.substr(0, slash), segments + 1);
        i = j;
      }
      if (!stay.empty()) emit(group, stay);
    }
  };
  kind.groups.clear();
  kind.members.clear();
  // Each name falls into exactly one group here, so there are as many members as names.
  kind.members.reserve(size);
  const Place place{kind, depth, name_at, words_at};
  place(0, size, {}, 0);
  // Needed because a path's own group is made after those below it. The order is by bytes, which
  // puts "x (10)" before "x (2)".
  std::sort(kind.groups.begin(), kind.groups.end(),
            [](const Group& x, const Group& y) { return x.name < y.name; });
}

void Catalogue::finish() {
  // The stages in one frame while they are small; a large one has a frame
  // of its own.
  std::size_t work = 0;
  while (phase_ == Phase::kGroups) {
    const Built& b = *next_;
    const std::size_t cost = groups_done_ == 0   ? b.commands.size()
                             : groups_done_ == 1 ? b.datarefs.size()
                             : groups_done_ == 2 ? found_[0].size() + found_[1].size()
                                                 : b.commands.size() + b.datarefs.size();
    // With a limit of 8000, 3000 commands are grouped in this frame and 20000 datarefs wait for
    // the next. There `work` is 0 again, so a stage above the limit still runs; without that test
    // it would wait for ever.
    if (work > 0 && work + cost > MAX_GROUP_WORK_PER_FRAME) return;
    work += std::max<std::size_t>(cost, 1);
    finish_stage();
  }
}

// Runs one of four stages, chosen by groups_done_: duplicates removed and commands grouped,
// datarefs grouped, the cockpit's groups made, and the build compared and put in force. Each
// relies on the ones before it.
void Catalogue::finish_stage() {
  Built& b = *next_;
  switch (groups_done_++) {
    case 0:
      // Before any grouping, because removing duplicates shifts the positions that members refer
      // to.
      unique_names(b.commands);
      unique_names(b.datarefs);
      commands_sorted_ = b.commands.size();
      datarefs_sorted_ = b.datarefs.size();
      // Swapping with an empty vector frees the memory, where clear() would keep it; no more
      // merging is to come in this build.
      std::vector<CatalogueCommand>().swap(command_scratch_);
      std::vector<CatalogueDataref>().swap(dataref_scratch_);
      make_groups(NameKind::kCommands);
      return;
    case 1: make_groups(NameKind::kDatarefs); return;
    case 2:
      for (int k = 0; k < 2; ++k) {
        Kind& kind = b.kinds[k];
        std::vector<Found>& found = found_[k];
        const auto words = [&](const Found& f) {
          return std::string_view(b.words).substr(f.tooltip.at, f.tooltip.bytes);
        };
        // By tooltip, then by name; those without a tooltip after.
        std::sort(found.begin(), found.end(), [&](const Found& x, const Found& y) {
          const bool tx = x.tooltip.bytes != 0;
          const bool ty = y.tooltip.bytes != 0;
          if (tx != ty) return tx;
          if (words(x) != words(y)) return words(x) < words(y);
          return x.name < y.name;
        });
        std::vector<Member> members;
        for (const Found& f : found) {
          std::uint32_t item = 0;
          if (k == 0) {
            const auto at =
                std::lower_bound(b.commands.begin(), b.commands.end(), f.name,
                                 [](const CatalogueCommand& c, const std::string& n) {
                                   return c.name < n;
                                 });
            // Missing when the list was full as the name came up; it is then left out of the
            // cockpit's group too.
            if (at == b.commands.end() || at->name != f.name) continue;
            item = static_cast<std::uint32_t>(at - b.commands.begin());
          } else {
            const auto at =
                std::lower_bound(b.datarefs.begin(), b.datarefs.end(), f.name,
                                 [](const CatalogueDataref& d, const std::string& n) {
                                   return d.name < n;
                                 });
            if (at == b.datarefs.end() || at->name != f.name) continue;
            item = static_cast<std::uint32_t>(at - b.datarefs.begin());
          }
          const Member m{item, f.tooltip};
          // Comparing with the last one is enough, as the sort puts equal tooltip and name
          // together. One item under two different tooltips stays in twice.
          const bool twice =
              !members.empty() && members.back().item == m.item &&
              std::string_view(b.words).substr(members.back().words.at,
                                               members.back().words.bytes) == words(f);
          if (!twice) members.push_back(m);
        }
        std::vector<Group> groups;
        const std::size_t runs =
            (members.size() + protocol::MAX_GROUP_NAMES - 1) / protocol::MAX_GROUP_NAMES;
        for (std::size_t run = 0; run < runs; ++run) {
          Group g;
          g.name = std::string(protocol::COCKPIT_GROUP);
          if (runs > 1) g.name += " (" + std::to_string(run + 1) + ")";
          // Counted from the present end of kind.members, since these members are appended there
          // just below.
          g.first = static_cast<std::uint32_t>(kind.members.size() +
                                               run * protocol::MAX_GROUP_NAMES);
          g.count = static_cast<std::uint32_t>(
              std::min(protocol::MAX_GROUP_NAMES,
                       members.size() - run * protocol::MAX_GROUP_NAMES));
          groups.push_back(std::move(g));
        }
        kind.members.insert(kind.members.end(), members.begin(), members.end());
        // Put in front after the sort by name, so the cockpit's groups come first in the list.
        kind.groups.insert(kind.groups.begin(), std::make_move_iterator(groups.begin()),
                           std::make_move_iterator(groups.end()));
        // Made only now that the order of the groups is final: names_of() finds a name's position
        // here and uses it in kind.groups.
        kind.names.clear();
        kind.names.reserve(kind.groups.size());
        for (const Group& g : kind.groups) kind.names.push_back(g.name);
        cockpit_found_[k] = members.size();
        found.clear();
      }
      return;
    default: break;
  }
  // The views point into this Built, so they are set when its lists no longer change. They stay
  // right when it is put in force, because only the pointer to it moves.
  b.view.commands = b.commands;
  b.view.datarefs = b.datarefs;
  b.view.words = b.words;
  phase_ = Phase::kIdle;
  not_before_ = sim_.now() + CATALOGUE_REBUILD_SECONDS;
  if (too_many_commands_) {
    log_.line("catalogue: more than " + std::to_string(MAX_CATALOGUE_COMMANDS) +
              " commands: the rest are not listed");
  }
  if (too_many_datarefs_) {
    log_.line("catalogue: more than " + std::to_string(MAX_CATALOGUE_DATAREFS) +
              " dataref entries: the rest are not listed");
  }
  if (too_many_words_) {
    log_.line("catalogue: more than " + std::to_string(MAX_CATALOGUE_WORDS_BYTES >> 20) +
              " MiB of words: the rest of the names are listed without");
  }
  const bool same = same_as_in_force();
  std::string line = "catalogue: " + std::to_string(b.commands.size()) + " commands, " +
                     std::to_string(b.datarefs.size()) + " dataref entries (" +
                     (from_list_ ? "X-Plane's dataref list" : "DataRefs.txt") + ")";
  if (orphans_ > 0)
    line += ", " + std::to_string(orphans_) + " orphaned datarefs left out";
  if (!cockpit_[0].empty() || !cockpit_[1].empty()) {
    line += "; the cockpit's " + std::to_string(cockpit_found_[0]) + " commands and " +
            std::to_string(cockpit_found_[1]) + " dataref entries";
  }
  if (same) {
    next_.reset();  // what is in force stays, and what was taken of it
    return;
  }
  log_.line(line);
  // The build replaced is kept until the next replacement, so that names and words taken from it
  // just before do not dangle at once.
  previous_ = std::move(force_);
  force_ = std::move(next_);
  ++generation_;
}

// Compares the finished build with the one in force, sizes first so that the same positions exist
// in both. Words are compared as text, not by offset, because the offsets depend on the order in
// which the words were added.
bool Catalogue::same_as_in_force() const {
  if (!force_) return false;
  const Built& a = *force_;
  const Built& b = *next_;
  const auto text = [](const Built& x, CatalogueWords w) {
    return std::string_view(x.words).substr(w.at, w.bytes);
  };
  if (a.commands.size() != b.commands.size() || a.datarefs.size() != b.datarefs.size())
    return false;
  for (std::size_t i = 0; i < a.commands.size(); ++i) {
    if (a.commands[i].name != b.commands[i].name ||
        text(a, a.commands[i].words) != text(b, b.commands[i].words))
      return false;
  }
  for (std::size_t i = 0; i < a.datarefs.size(); ++i) {
    const CatalogueDataref& x = a.datarefs[i];
    const CatalogueDataref& y = b.datarefs[i];
    if (x.name != y.name || x.writable != y.writable ||
        text(a, x.words) != text(b, y.words))
      return false;
  }
  for (int k = 0; k < 2; ++k) {
    const Kind& x = a.kinds[k];
    const Kind& y = b.kinds[k];
    if (x.names != y.names || x.members.size() != y.members.size()) return false;
    for (std::size_t i = 0; i < x.members.size(); ++i) {
      if (x.members[i].item != y.members[i].item ||
          text(a, x.members[i].words) != text(b, y.members[i].words))
        return false;
    }
  }
  return true;
}

// Fills `names` and `words` in step with at most `max` entries, but returns the group's full size:
// a group of 120 with a max of 50 gives 50 names and returns 120. An unknown group, or no build in
// force, gives 0 and empty vectors. The views point into the build in force.
std::size_t Catalogue::names_of(NameKind kind, std::string_view group,
                                std::vector<std::string_view>& names,
                                std::vector<std::string_view>& words,
                                std::size_t max) const {
  names.clear();
  words.clear();
  if (!force_) return 0;
  const Built& b = *force_;
  const bool commands = kind == NameKind::kCommands;
  const Kind& k = b.kinds[commands ? 0 : 1];
  const auto at = std::find(k.names.begin(), k.names.end(), group);
  if (at == k.names.end()) return 0;
  const Group& g = k.groups[static_cast<std::size_t>(at - k.names.begin())];
  for (std::uint32_t i = 0; i < g.count && i < max; ++i) {
    const Member& m = k.members[g.first + i];
    names.push_back(commands ? std::string_view(b.commands[m.item].name)
                             : std::string_view(b.datarefs[m.item].name));
    words.push_back(b.view.words_of(m.words));
  }
  return g.count;
}

// For callers that need no words; they are gathered all the same and dropped.
std::size_t Catalogue::names_of(NameKind kind, std::string_view group,
                                std::vector<std::string_view>& names,
                                std::size_t max) const {
  std::vector<std::string_view> words;
  return names_of(kind, group, names, words, max);
}

}  // namespace brenlow::xplane
