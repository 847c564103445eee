// message_bench: the program's own work for one message, without the network
// round trip that relay_bench measures around it. It explains relay_bench's
// figures: how much of an action's or a state update's time is parsing,
// logging and the one system call that sends it on.
//
// Standard error goes to /dev/null once the benchmarks start, so that the log
// lines are formatted and handed to the log writer as in the program, and
// then thrown away.

#include <benchmark/benchmark.h>

#include <asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/action_dispatch.h"
#include "host/touch_portal_sink.h"
#include "host/touch_portal_states.h"
#include "host/tp_client.h"
#include "json_scan.h"
#include "logging.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "simlink/value_def.h"

namespace {

using brenlow::host::TPClient;
using brenlow::simlink::BrenlowPlugin;

constexpr char kAction[] =
    R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.beacon_lights_on","data":[]})";
constexpr char kXpAction[] =
    R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.xp.command",)"
    R"("data":[{"id":"brenlow.xp.command.name","value":"sim/lights/beacon_lights_toggle"}]})";
constexpr char kState[] =
    R"({"type": "state_update", "component": "fuel_pump", "state": 1})";

/// Touch Portal that accepts every update and sends nothing.
class NullSink : public brenlow::host::TouchPortalSink {
 public:
  std::error_code createState(std::string_view, std::string_view, std::string_view,
                              std::string_view) override {
    return {};
  }
  std::error_code removeState(std::string_view) override { return {}; }
  std::error_code stateUpdate(std::string_view, std::string_view) override { return {}; }
  std::error_code connectorUpdate(std::string_view, int) override { return {}; }
  std::error_code choiceUpdate(std::string_view, std::span<const std::string>,
                               std::string_view) override {
    return {};
  }
};

/// A bridge wired as the program wires it, whose commands go to a loop-back
/// port that nobody reads (the stack drops them once its buffer is full; the
/// send still happens), whose listener is on a port of its own, and whose
/// states go to Touch Portal that sends nothing.
struct Bridge {
  Bridge() : peer(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    brenlow::simlink::BridgeConfig config;
    config.peer = peer.local_endpoint();
    config.listen.port(0);
    plugin = std::make_unique<BrenlowPlugin>(states, config);
  }
  asio::io_context io;
  asio::ip::udp::socket peer;
  NullSink sink;
  brenlow::host::TouchPortalStates states{sink};
  std::unique_ptr<BrenlowPlugin> plugin;
};

void action_line(benchmark::State& state, const char* line) {
  Bridge bridge;
  const auto log = std::filesystem::temp_directory_path() / "brenlow-message-bench.log";
  TPClient client("brenlow", "Plugin BRENLOW", "INFO", log.string());
  client.on(TPClient::Event::kAction, [&](const nlohmann::json& payload) {
    brenlow::host::onAction(*bridge.plugin, payload);
  });
  for (auto _ : state) client.handle_line(line);
}

void BM_ActionLine(benchmark::State& state) {
  // An action line through the client and the plugin, wired as the program
  // wires them: parse, dispatch, five log lines, one datagram sent.
  action_line(state, kAction);
}
BENCHMARK(BM_ActionLine);

void BM_XpCommandActionLine(benchmark::State& state) {
  // The generic command: its data field found, the name trimmed and checked,
  // four log lines (the first data field printed whole), one datagram sent.
  action_line(state, kXpAction);
}
BENCHMARK(BM_XpCommandActionLine);

void BM_ActionLineScan(benchmark::State& state) {
  // The parse alone, as the client reads a line: scanned, and the tree the
  // handlers receive built from the scan.
  brenlow::JsonScan scan;
  for (auto _ : state) {
    scan.scan(kAction);
    benchmark::DoNotOptimize(scan.to_json());
  }
}
BENCHMARK(BM_ActionLineScan);

void BM_ActionLineParse(benchmark::State& state) {
  // The same tree from the JSON library's parser (without the callback that
  // bounds its depth for the lines that the scan refuses).
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(kAction));
}
BENCHMARK(BM_ActionLineParse);

void BM_StateDatagramScan(benchmark::State& state) {
  // What the listener reads of a datagram, with JsonScan: the whole text
  // checked, the three members it uses taken out.
  brenlow::JsonScan scan;
  for (auto _ : state) {
    scan.scan(kState);
    benchmark::DoNotOptimize(scan.string_member("type"));
    benchmark::DoNotOptimize(scan.json_member("component"));
    benchmark::DoNotOptimize(scan.json_member("state"));
  }
}
BENCHMARK(BM_StateDatagramScan);

void BM_StateDatagramTree(benchmark::State& state) {
  // The same with the JSON library's tree: the figure JsonScan is measured
  // against.
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(kState, nullptr, false);
    benchmark::DoNotOptimize(tree.find("type"));
    benchmark::DoNotOptimize(tree["component"]);
    benchmark::DoNotOptimize(tree["state"]);
  }
}
BENCHMARK(BM_StateDatagramTree);

void BM_StateDatagram(benchmark::State& state) {
  // A state-update datagram through the plugin: check, parse, translate, two
  // log lines; the update goes to a sink that sends nothing.
  Bridge bridge;
  for (auto _ : state) bridge.plugin->handle_state_datagram(kState);
}
BENCHMARK(BM_StateDatagram);

void BM_ValueStateDatagram(benchmark::State& state) {
  // A watched dataref's raw value through the plugin to a value state defined
  // from Touch Portal: check, parse, the sliders and the value states looked
  // up, formatted (number, scale, one decimal), a stateUpdate and its log
  // line. The value alternates, so every one is a change that is sent, as
  // each design state update is.
  Bridge bridge;
  brenlow::simlink::ValueDef def;
  def.state = "rpm";
  def.dataref = "sim/cockpit2/engine/indicators/engine_speed_rpm[0]";
  def.decimals = 1;
  def.scale = 0.01;
  brenlow::simlink::check_value_def(&def);
  bridge.plugin->define_value(def);
  bridge.plugin->show_values();
  const std::string reports[2] = {
      R"({"type": "xp_dataref", "name": "sim/cockpit2/engine/indicators/engine_speed_rpm[0]", "value": 2400})",
      R"({"type": "xp_dataref", "name": "sim/cockpit2/engine/indicators/engine_speed_rpm[0]", "value": 2410})"};
  std::size_t i = 0;
  for (auto _ : state) bridge.plugin->handle_state_datagram(reports[i++ & 1]);
}
BENCHMARK(BM_ValueStateDatagram);

void BM_LogLine(benchmark::State& state) {
  // One log line with one text argument, as most of the plugin's lines are.
  const std::string datagram = R"({"command": "beacon_lights_on"})";
  auto& log = brenlow::plugin_log();
  for (auto _ : state)
    log.info("Debug Plugin: Command message sent to Xplane: {}", datagram);
}
BENCHMARK(BM_LogLine);

void BM_SendDatagram(benchmark::State& state) {
  // The system call alone: one command datagram to a loop-back port.
  Bridge bridge;
  asio::ip::udp::socket socket(
      bridge.io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string datagram = R"({"command": "beacon_lights_on"})";
  for (auto _ : state)
    socket.send_to(asio::buffer(datagram), bridge.peer.local_endpoint());
}
BENCHMARK(BM_SendDatagram);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (std::freopen("/dev/null", "w", stderr) == nullptr) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
