// catalogue_bench: brenlow.xpl's catalogue built frame by frame over a
// made-up Commands.txt of about 250 KB and DataRefs.txt of about 600 KB (X-Plane
// 11's way), and over X-Plane 12's dataref list of the same datarefs (and
// DataRefs.txt for their words): how many frames a build takes, its worst and
// median frame, the heap the catalogue in force holds and the most a build
// holds beside it (operator new and delete below count live bytes), its
// groups (split to at most 150 names) and its words. The
// simulator is the core's fake; the files are read from the temporary folder
// (TMPDIR), which the run removes afterwards.
//
//   catalogue_bench [BUILDS]      (20 builds of each kind)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/catalogue.h"
#include "xplane/core/fake_sim.h"

// The live heap bytes (catalogue_bench_heap.cc).
extern std::atomic<long long> live_bytes;

namespace {

using brenlow::xplane::Catalogue;
using brenlow::xplane::FakeSim;
using brenlow::xplane::NameKind;
using Clock = std::chrono::steady_clock;

const char* const AREAS[] = {
    "electrical", "engine/actuators", "engine/indicators", "switches", "controls",
    "autopilot",  "radios/actuators", "annunciators",      "fuel",     "ice"};

struct Dataref {
  std::string name;
  const char* type;
  int types;
  int elements;
};

/// About 600 KB of DataRefs.txt and the same datarefs for X-Plane 12's list.
std::vector<Dataref> made_up_datarefs() {
  std::vector<Dataref> datarefs;
  for (int i = 0; i < 5000; ++i) {
    const int kind = i % 10;
    const char* type = kind < 4   ? "float"
                       : kind < 6 ? "int"
                       : kind < 7 ? "double"
                       : kind < 8 ? "int[8]"
                       : kind < 9 ? "float[16]"
                                  : "byte[40]";
    const int types = kind < 4   ? FakeSim::kTypeFloat
                      : kind < 6 ? FakeSim::kTypeInt
                      : kind < 7 ? FakeSim::kTypeDouble
                      : kind < 8 ? FakeSim::kTypeIntArray
                      : kind < 9 ? FakeSim::kTypeFloatArray
                                 : FakeSim::kTypeData;
    const int elements = kind == 7 ? 8 : kind == 8 ? 16 : kind == 9 ? 40 : 1;
    datarefs.push_back({std::string("sim/cockpit2/") + AREAS[i % 10] + "/made_up_value_" +
                            std::to_string(i),
                        type, types, elements});
  }
  return datarefs;
}

struct Result {
  int frames = 0;
  double worst = 0;
  double median = 0;
  long long held = 0;
  long long peak = 0;
  std::size_t commands = 0;
  std::size_t datarefs = 0;
  std::size_t groups = 0;
  std::size_t largest = 0;
  std::size_t words = 0;
};

/// `empty`: the live bytes before the catalogue held anything.
/// `sim`'s clock moves on between builds: one that follows the sim waits a
/// while after the last.
Result build(Catalogue& catalogue, FakeSim& sim, long long empty) {
  catalogue.aircraft_loaded(brenlow::xplane::Mapping{});
  catalogue.want();
  sim.clock += 2 * brenlow::xplane::CATALOGUE_REBUILD_SECONDS;
  std::vector<double> times;
  Result r;
  do {  // the first frame starts a build that follows the sim
    const auto began = Clock::now();
    catalogue.step();
    times.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    r.peak = std::max(r.peak, live_bytes - empty);
  } while (catalogue.building());
  r.frames = static_cast<int>(times.size());
  std::sort(times.begin(), times.end());
  r.worst = times.back();
  r.median = times[times.size() / 2];
  r.held = live_bytes - empty;
  r.commands = catalogue.view()->commands.size();
  r.datarefs = catalogue.view()->datarefs.size();
  r.words = catalogue.view()->words.size();
  std::vector<std::string_view> names;
  for (const auto kind : {NameKind::kCommands, NameKind::kDatarefs}) {
    for (const std::string& group : catalogue.groups(kind)) {
      ++r.groups;
      r.largest = std::max(r.largest, catalogue.names_of(kind, group, names, 0));
    }
  }
  return r;
}

void report(const char* what, std::vector<Result> results) {
  std::sort(results.begin(), results.end(),
            [](const Result& a, const Result& b) { return a.worst < b.worst; });
  const Result& median = results[results.size() / 2];
  std::printf(
      "%s: %zu commands, %zu dataref entries, %d frames; worst frame %.2f ms (median "
      "build's), %.2f ms (worst build's); median frame %.3f ms; heap held %.0f KiB, "
      "%.0f KiB at most during a build; %zu groups of both kinds, the largest %zu "
      "names; %zu bytes of words\n",
      what, median.commands, median.datarefs, median.frames, median.worst * 1e3,
      results.back().worst * 1e3, median.median * 1e3,
      static_cast<double>(median.held) / 1024, static_cast<double>(median.peak) / 1024,
      median.groups, median.largest, median.words);
}

}  // namespace

int main(int argc, char** argv) {
  const int builds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const auto folder = std::filesystem::temp_directory_path() /
                      ("brenlow-catalogue-bench-" + std::to_string(::getpid()));
  const auto plugins = folder / "Resources" / "plugins";
  std::filesystem::create_directories(plugins);
  const std::vector<Dataref> datarefs = made_up_datarefs();
  {
    std::ofstream commands(plugins / "Commands.txt", std::ios::binary);
    for (int i = 0; i < 2870; ++i) {
      commands << "sim/" << AREAS[i % 10] << "/made_up_command_" << i
               << "                 Does a made-up thing, number " << i << ".\n";
    }
    std::ofstream list(plugins / "DataRefs.txt", std::ios::binary);
    list << "2 1200 made up for the benchmark\n";
    for (const Dataref& d : datarefs) {
      list << d.name << '\t' << d.type << "\ty\tratio\tA made-up value of the aircraft's "
           << "systems, for the benchmark.\n";
    }
  }
  std::printf(
      "Commands.txt %ju bytes, DataRefs.txt %ju bytes\n",
      static_cast<std::uintmax_t>(std::filesystem::file_size(plugins / "Commands.txt")),
      static_cast<std::uintmax_t>(std::filesystem::file_size(plugins / "DataRefs.txt")));
  for (const bool list : {false, true}) {
    FakeSim sim;
    sim.folder = folder;
    sim.dataref_list = list;
    if (list) {
      for (const Dataref& d : datarefs)
        sim.add_typed_dataref(d.name, d.types, static_cast<std::size_t>(d.elements));
    }
    brenlow::xplane::detail::BoundedLog log(sim);
    Catalogue catalogue(sim, log);
    const long long empty = live_bytes;
    std::vector<Result> results;
    for (int i = 0; i < builds; ++i) {
      results.push_back(build(catalogue, sim, empty));
      sim.logs.clear();
    }
    if (list) {
      // The first build reads X-Plane's list; the later ones what was read.
      report("X-Plane 12's list, first build", {results.front()});
      results.erase(results.begin());
      report("X-Plane 12's list, built again", results);
    } else {
      report("DataRefs.txt", results);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
