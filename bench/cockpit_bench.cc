// cockpit_bench: brenlow.xpl reading an aircraft's cockpit objects, with made-
// up aircraft written to the temporary folder (TMPDIR) and removed afterwards:
//
// - "airliner": 4 objects of 1.5 MB each the .acf lists (geometry lines and
//   1,040 manipulators among them, most without a tooltip);
// - "folder": 60 objects of 40 MB in all and an .acf that lists none, so that
//   every .obj of the folder is read.
//
// For each: the reading's time on its own thread (median of ROUNDS, the files
// in the page cache after the first), and the peer's frames meanwhile: the
// peer's core (Peer over the core's FakeSim, whose X-Plane has every name the
// cockpit names) ticked at 60 frames a simulated second for 12 s from the
// load, each tick timed: the worst frame while
// the thread reads, and the worst frame after it (the one that takes the
// reading, logs its lines and hands its names to the catalogue; the
// catalogue's own look-ups are catalogue_bench's). Then how long stop()
// takes with a reading under way (Disable).
//
//   cockpit_bench [ROUNDS]      (5)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "xplane/core/cockpit_objects.h"
#include "xplane/core/cockpit_reader.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct MadeUp {
  fs::path acf;
  std::vector<std::string> commands;
  std::vector<std::string> datarefs;
  std::size_t bytes = 0;
};

// An object of about `bytes` bytes holding `manipulators` manipulators spread
// among geometry, every tenth with a tooltip, half commands, half datarefs.
std::string object_text(int object, int manipulators, std::size_t bytes, MadeUp& made) {
  std::string text = "I\r\n800\r\nOBJ\r\n\r\nTEXTURE cockpit.png\r\n";
  const std::string vertex =
      "VT 0.125000 -0.250000 1.500000 0.0 1.0 0.0 0.500000 0.250000\r\n";
  const std::size_t vertices = bytes / vertex.size();
  const std::size_t every =
      std::max<std::size_t>(1, vertices / std::max(1, manipulators));
  int made_manipulators = 0;
  for (std::size_t i = 0; i < vertices; ++i) {
    text += vertex;
    if (i % every != 0 || made_manipulators >= manipulators) continue;
    const int n = made_manipulators++;
    const std::string tip = n % 10 == 0 ? " Switch " + std::to_string(n) : "";
    if (n % 2 == 0) {
      const std::string name =
          "acme/o" + std::to_string(object) + "/cmd_" + std::to_string(n);
      made.commands.push_back(name);
      text += "ATTR_manip_command button " + name + tip + "\r\n";
    } else {
      const std::string name =
          "acme/o" + std::to_string(object) + "/dref_" + std::to_string(n);
      made.datarefs.push_back(name);
      text += "ATTR_manip_toggle hand 1 0 " + name + tip + "\r\nTRIS 0 36\r\n";
    }
  }
  return text;
}

MadeUp write_aircraft(const fs::path& folder, int objects, int manipulators_each,
                      std::size_t bytes_each, bool listed) {
  MadeUp made;
  fs::create_directories(folder / "objects");
  made.acf = folder / "Bench.acf";
  std::string acf = "I\r\n1200 Version\r\nACF\r\nPROPERTIES_BEGIN\r\n";
  for (int i = 0; i < objects; ++i) {
    const std::string name = "part " + std::to_string(i) + ".obj";
    const std::string text = object_text(i, manipulators_each, bytes_each, made);
    made.bytes += text.size();
    std::ofstream(folder / "objects" / name, std::ios::binary) << text;
    if (listed)
      acf += "P _obja/" + std::to_string(i) + "/_v10_att_file_stl " + name + "\r\n";
  }
  acf += "PROPERTIES_END\r\n";
  std::ofstream(made.acf, std::ios::binary) << acf;
  return made;
}

void run(const char* label, const MadeUp& made, int rounds) {
  std::vector<double> times;
  std::size_t manipulators = 0;
  for (int r = 0; r < rounds; ++r) {
    brenlow::xplane::cockpit::CockpitReader reader;
    const auto t0 = Clock::now();
    reader.start(made.acf);
    std::optional<brenlow::xplane::cockpit::CockpitRead> read;
    while (!(read = reader.take()))
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    times.push_back(ms_since(t0));
    manipulators = read->manipulators.size();
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "%-9s %5.1f MB, %zu switches: reading %.1f ms (median of %d; min %.1f, max %.1f)\n",
      label, static_cast<double>(made.bytes) / 1e6, manipulators, times[times.size() / 2],
      rounds, times.front(), times.back());

  // The peer's frames from the load to the last look-up.
  brenlow::xplane::FakeSim sim = brenlow::xplane::FakeSim::stock();
  sim.record_calls = false;
  for (const auto& name : made.commands) sim.add_command(name);
  for (const auto& name : made.datarefs)
    sim.add_typed_dataref(name, brenlow::xplane::Sim::kTypeInt);
  brenlow::xplane::Peer peer(sim, [](std::string_view) {});
  peer.resolve();
  peer.read_cockpit(made.acf);
  double worst_reading = 0;
  double worst_taking = 0;
  int reading_frames = 0;
  bool taken = false;
  for (int frame = 0; frame < 60 * 12; ++frame) {
    sim.clock = frame / 60.0;
    const std::size_t logs = sim.logs.size();
    const auto t0 = Clock::now();
    peer.tick();
    const double ms = ms_since(t0);
    const bool took = !taken && sim.logs.size() > logs;
    taken = taken || took;
    if (!taken) {
      worst_reading = std::max(worst_reading, ms);
      ++reading_frames;
      // Real frames are ~16 ms apart: let the thread read meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      worst_taking = std::max(worst_taking, ms);
    }
  }
  std::printf(
      "          peer's frames: %d while reading, worst %.3f ms; worst frame after it "
      "(taking the reading, handing its names to the catalogue) %.3f ms\n",
      reading_frames, worst_reading, worst_taking);

  // Disable with the reading under way.
  std::vector<double> stops;
  for (int r = 0; r < rounds; ++r) {
    brenlow::xplane::cockpit::CockpitReader reader;
    reader.start(made.acf);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * r));
    const auto t0 = Clock::now();
    reader.stop();
    stops.push_back(ms_since(t0));
  }
  std::sort(stops.begin(), stops.end());
  std::printf("          stop() under way: worst %.2f ms of %d\n", stops.back(), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path root = fs::temp_directory_path() / "brenlow-cockpit-bench";
  fs::remove_all(root);
  const MadeUp airliner = write_aircraft(root / "airliner", 4, 260, 1500000, true);
  run("airliner", airliner, rounds);
  const MadeUp folder = write_aircraft(root / "folder", 60, 20, 40000000 / 60, false);
  run("folder", folder, rounds);
  fs::remove_all(root);
  return 0;
}
