// Catalogue: the build's phases, one frame's share at a time.

#include "xplane/core/catalogue.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <utility>

#include "protocol/protocol.h"

namespace brenlow::xplane {
namespace {

bool by_name(const CatalogueDataref& a, const CatalogueDataref& b) {
  return a.name < b.name;
}

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

/// The distinct groups of sorted `names`, sorted.
template <typename Names, typename NameOf>
std::vector<std::string> groups_of(const Names& names, std::size_t depth,
                                   const NameOf& name_of) {
  std::vector<std::string> groups;
  for (const auto& entry : names) {
    // Most names follow one of their group: those add nothing.
    const std::string_view group = protocol::group_of(name_of(entry), depth);
    if (!groups.empty() && group == groups.back()) continue;
    groups.emplace_back(group);
  }
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return groups;
}

}  // namespace

Catalogue::Catalogue(Sim& sim, detail::BoundedLog& log) : sim_(sim), log_(log) {}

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
  stale_ = true;
  // A build for the aircraft before is of no use: it starts again.
  if (building()) start();
}

void Catalogue::cockpit_changed(const CockpitFound& found) {
  cockpit_ = found;
  stale_ = true;
  if (phase_ != Phase::kIdle) start();
}

void Catalogue::datarefs_added() {
  if (from_list_) stale_ = true;
}

void Catalogue::want() {
  if (building() || (phase_ == Phase::kBuilt && !stale_)) return;
  start();
}

void Catalogue::start() {
  ++generation_;
  stale_ = false;
  commands_.clear();
  datarefs_.clear();
  command_groups_.clear();
  dataref_groups_.clear();
  commands_sorted_ = 0;
  datarefs_sorted_ = 0;
  mapping_next_ = 0;
  cockpit_next_ = 0;
  listed_next_ = 0;
  counted_ = false;
  too_many_commands_ = false;
  too_many_datarefs_ = false;
  from_list_ = false;
  phase_ = open(file_, "Commands.txt") ? Phase::kCommandsFile : Phase::kMappingCommands;
}

bool Catalogue::open(LineFile& file, const char* name) {
  file = LineFile();
  skipped_lines_ = 0;
  first_line_ = true;
  const std::filesystem::path folder = sim_.xplane_folder();
  if (folder.empty()) {
    log_.line(std::string("catalogue: X-Plane's folder is not known: ") + name +
              " not read");
    return false;
  }
  path_ = folder / "Resources" / "plugins" / name;
  std::string why;
  switch (file.open(path_, &why)) {
    case LineFile::Opened::kOk: return true;
    case LineFile::Opened::kMissing:
      log_.line("catalogue: no " + std::string(name) + " at " + utf8_path(path_) +
                ": its names are not listed");
      return false;
    case LineFile::Opened::kUnreadable:
      log_.line("catalogue: " + utf8_path(path_) + " cannot be read (" + why +
                "): its names are not listed");
      return false;
  }
  return false;
}

template <typename Take>
bool Catalogue::read_lines(LineFile& file, const Take& take) {
  // A dataref line takes up to MAX_LISTED_ELEMENTS names: one is taken only
  // while that many are left in the frame's share.
  while (names_left_ >= static_cast<std::size_t>(MAX_LISTED_ELEMENTS)) {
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
  if (!what.empty()) log_.line("catalogue: " + utf8_path(path_) + ": " + what);
}

void Catalogue::add_command(std::string_view name) {
  if (commands_.size() >= MAX_CATALOGUE_COMMANDS) {
    too_many_commands_ = true;
    return;
  }
  commands_.emplace_back(name);
  --names_left_;
}

void Catalogue::add_dataref(std::string_view path, int elements, bool writable) {
  const int count = elements == 0 ? 1 : elements;
  for (int i = 0; i < count; ++i) {
    if (datarefs_.size() >= MAX_CATALOGUE_DATAREFS) {
      too_many_datarefs_ = true;
      return;
    }
    CatalogueDataref& d = datarefs_.emplace_back();
    d.name = path;
    d.path_bytes = static_cast<std::uint32_t>(path.size());
    d.writable = writable;
    if (elements > 0) {
      d.index = i;
      d.name += '[' + std::to_string(i) + ']';
    }
    --names_left_;
  }
}

void Catalogue::step() {
  if (!building()) return;
  bytes_left_ = CATALOGUE_BYTES_PER_FRAME;
  names_left_ = CATALOGUE_NAMES_PER_FRAME;
  switch (phase_) {
    case Phase::kCommandsFile: {
      const bool done = read_lines(file_, [this](std::string_view line) {
        if (const auto name = command_of_line(line)) {
          add_command(*name);
        } else if (!blank(line)) {
          ++skipped_lines_;
        }
      });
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
        if (sim_.find_command(name.c_str()) != nullptr) add_command(name);
      }
      if (mapping_next_ < mapping_commands_.size()) break;
      if (sim_.has_dataref_list()) {
        from_list_ = true;
        phase_ = Phase::kDatarefList;
      } else {
        phase_ = open(file_, "DataRefs.txt") ? Phase::kDatarefsFile : Phase::kCockpit;
      }
      break;
    case Phase::kDatarefList: step_list(); break;
    case Phase::kDatarefsFile: {
      const bool done = read_lines(file_, [this](std::string_view line) {
        const auto d = dataref_of_line(line);
        if (!d) {
          if (!first_line_ && !blank(line)) ++skipped_lines_;  // the first: the header
        } else if (d->elements == 0 &&
                   (d->types & (Sim::kTypeIntArray | Sim::kTypeFloatArray)) != 0) {
          // An array whose size the list does not say: X-Plane's own.
          const Sim::Ref ref = sim_.find_dataref(std::string(d->name).c_str());
          const int size = ref == nullptr ? 0 : sim_.array_size(ref, d->types);
          if (size > 0)
            add_dataref(d->name, std::min(size, MAX_LISTED_ELEMENTS), d->writable);
        } else if (d->types != Sim::kTypeData) {
          add_dataref(d->name, std::min(d->elements, MAX_LISTED_ELEMENTS), d->writable);
        }
      });
      if (done || too_many_datarefs_) {
        file_done(file_, "DataRefs.txt");
        file_ = LineFile();
        phase_ = Phase::kCockpit;
      }
      break;
    }
    case Phase::kCockpit: {
      // The cockpit's names in their ordinary groups (X-Plane has them: the
      // cockpit's look-ups found them), commands first.
      const std::size_t commands = cockpit_.commands.size();
      const std::size_t all = commands + cockpit_.datarefs.size();
      for (; names_left_ > 0 && cockpit_next_ < all; ++cockpit_next_) {
        if (cockpit_next_ < commands) {
          add_command(cockpit_.commands[cockpit_next_].name);
          continue;
        }
        const CockpitEntry& e = cockpit_.datarefs[cockpit_next_ - commands];
        const std::size_t open = e.name.find('[');
        if (datarefs_.size() >= MAX_CATALOGUE_DATAREFS) {
          too_many_datarefs_ = true;
          continue;
        }
        CatalogueDataref& d = datarefs_.emplace_back();
        d.name = e.name;
        d.path_bytes = static_cast<std::uint32_t>(std::min(open, e.name.size()));
        d.writable = e.writable;
        if (open != std::string::npos)
          d.index = static_cast<int>(
              protocol::parse_xp_index(std::string_view(e.name).substr(open)).value_or(0));
        --names_left_;
      }
      // Done in the frame that adds the last (no frame more than before for
      // an aircraft without a cockpit).
      if (cockpit_next_ >= all) {
        merge_added();
        finish();
      }
      break;
    }
    case Phase::kFinish: finish(); break;
    case Phase::kIdle:
    case Phase::kBuilt: break;
  }
  merge_added();
}

void Catalogue::step_list() {
  if (!counted_) {
    // Datarefs listed after this count wait for the next build.
    list_count_ = std::max(0, sim_.count_datarefs());
    counted_ = true;
  }
  std::size_t looked_left = CATALOGUE_NAMES_PER_FRAME;
  const auto element_names = static_cast<std::size_t>(MAX_LISTED_ELEMENTS);
  while (!too_many_datarefs_ && names_left_ >= element_names) {
    // First what earlier builds read of the list, then its new datarefs.
    if (listed_next_ < listed_.size()) {
      const Listed& l = listed_[listed_next_++];
      add_dataref(l.name, l.elements, l.writable);
      continue;
    }
    const int wanted = std::min({list_count_ - list_read_, static_cast<int>(looked_left),
                                 static_cast<int>(names_left_ / element_names)});
    if (wanted <= 0) break;
    refs_.resize(static_cast<std::size_t>(wanted));
    sim_.datarefs_by_index(list_read_, wanted, refs_.data());
    list_read_ += wanted;
    looked_left -= static_cast<std::size_t>(wanted);
    for (const Sim::Ref ref : refs_) {
      if (ref == nullptr) continue;
      const Sim::DatarefInfo info = sim_.dataref_info(ref);
      if (!protocol::valid_xp_path(info.name)) continue;
      Listed l{info.name, info.types, 0, info.writable};
      if ((info.types & (Sim::kTypeInt | Sim::kTypeFloat | Sim::kTypeDouble)) == 0) {
        if ((info.types & (Sim::kTypeIntArray | Sim::kTypeFloatArray)) == 0)
          continue;  // bytes, or nothing a number can be read from
        l.elements = std::min(sim_.array_size(ref, info.types), MAX_LISTED_ELEMENTS);
        if (l.elements <= 0) continue;
      }
      listed_.push_back(l);
    }
  }
  if (too_many_datarefs_ || (list_read_ >= list_count_ && listed_next_ >= listed_.size()))
    phase_ = Phase::kCockpit;
}

namespace {

/// Sorts what `names` holds past `sorted` and merges it into the sorted part
/// through `scratch` (std::inplace_merge's buffer comes from the nothrow
/// operator new, which a program that replaces operator new may not match).
template <typename T, typename Less>
void merge_tail(std::vector<T>& names, std::size_t& sorted, std::vector<T>& scratch,
                const Less& less) {
  if (sorted >= names.size()) return;
  const auto middle = names.begin() + static_cast<std::ptrdiff_t>(sorted);
  std::sort(middle, names.end(), less);
  if (sorted > 0) {
    scratch.clear();
    scratch.reserve(names.size());
    std::merge(std::make_move_iterator(names.begin()), std::make_move_iterator(middle),
               std::make_move_iterator(middle), std::make_move_iterator(names.end()),
               std::back_inserter(scratch), less);
    names.swap(scratch);
  }
  sorted = names.size();
}

}  // namespace

void Catalogue::merge_added() {
  merge_tail(commands_, commands_sorted_, command_scratch_, std::less<>());
  merge_tail(datarefs_, datarefs_sorted_, dataref_scratch_, by_name);
}

void Catalogue::finish() {
  commands_.erase(std::unique(commands_.begin(), commands_.end()), commands_.end());
  datarefs_.erase(std::unique(datarefs_.begin(), datarefs_.end(),
                              [](const CatalogueDataref& a, const CatalogueDataref& b) {
                                return a.name == b.name;
                              }),
                  datarefs_.end());
  commands_sorted_ = commands_.size();
  datarefs_sorted_ = datarefs_.size();
  std::vector<std::string>().swap(command_scratch_);
  std::vector<CatalogueDataref>().swap(dataref_scratch_);
  command_groups_ = groups_of(commands_, protocol::COMMAND_GROUP_DEPTH,
                              [](const std::string& s) -> std::string_view { return s; });
  dataref_groups_ =
      groups_of(datarefs_, protocol::DATAREF_GROUP_DEPTH,
                [](const CatalogueDataref& d) -> std::string_view { return d.name; });
  // The cockpit's groups: "(this cockpit)" sorts before every path and
  // "(top level)".
  for (auto* groups : {&command_groups_, &dataref_groups_}) {
    const std::vector<std::string> cockpit = cockpit_.groups(groups == &command_groups_);
    groups->insert(groups->begin(), cockpit.begin(), cockpit.end());
  }
  view_.commands = commands_;
  view_.datarefs = datarefs_;
  phase_ = Phase::kBuilt;
  if (too_many_commands_) {
    log_.line("catalogue: more than " + std::to_string(MAX_CATALOGUE_COMMANDS) +
              " commands: the rest are not listed");
  }
  if (too_many_datarefs_) {
    log_.line("catalogue: more than " + std::to_string(MAX_CATALOGUE_DATAREFS) +
              " dataref entries: the rest are not listed");
  }
  log_.line("catalogue: " + std::to_string(commands_.size()) + " commands, " +
            std::to_string(datarefs_.size()) + " dataref entries (" +
            (from_list_ ? "X-Plane's dataref list" : "DataRefs.txt") + ")");
}

std::size_t Catalogue::names_of(NameKind kind, std::string_view group,
                                std::vector<std::string_view>& out,
                                std::size_t max) const {
  out.clear();
  if (phase_ != Phase::kBuilt) return 0;
  const bool commands = kind == NameKind::kCommands;
  if (group.starts_with(protocol::COCKPIT_GROUP)) {
    const auto entries = cockpit_.entries(commands, group);
    for (std::size_t i = 0; i < entries.size() && i < max; ++i) out.push_back(entries[i]->name);
    return entries.size();
  }
  const std::size_t depth =
      commands ? protocol::COMMAND_GROUP_DEPTH : protocol::DATAREF_GROUP_DEPTH;
  const std::size_t size = commands ? commands_.size() : datarefs_.size();
  auto name_at = [&](std::size_t i) -> std::string_view {
    return commands ? std::string_view(commands_[i])
                    : std::string_view(datarefs_[i].name);
  };
  // A group's names all begin with the group and a '/' (a group without any
  // has none: names without a '/' are everywhere in the order).
  std::size_t first = 0;
  std::string prefix;
  if (group != protocol::TOP_LEVEL_GROUP) {
    prefix = std::string(group) + '/';
    std::size_t low = 0;
    std::size_t high = size;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (name_at(mid) < prefix) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    first = low;
  }
  std::size_t count = 0;
  for (std::size_t i = first; i < size; ++i) {
    const std::string_view name = name_at(i);
    if (!prefix.empty() && !name.starts_with(prefix)) break;
    if (protocol::group_of(name, depth) != group) continue;
    if (count < max) out.push_back(name);
    ++count;
  }
  return count;
}

}  // namespace brenlow::xplane
