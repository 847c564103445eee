// brenlow-sim: a simulated aircraft in place of X-Plane's side of the link.
//
// Receives the plugin's commands on UDP 127.0.0.1:5050 and reports switch
// positions to 127.0.0.1:5051 (see src/testing/sim_aircraft.h for its rules).
// One line per datagram on standard output. Runs until Ctrl-C or SIGTERM, then
// exits 0; exits 1 when it cannot bind its port.

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/sim_aircraft.h"

int main(int argc, char** argv) {
  const bool speaks_xp = argc == 2 && std::string_view(argv[1]) == "--xp";
  if (argc > 1 && !speaks_xp) {
    std::fprintf(stderr,
                 "usage: %s [--xp]\n"
                 "A simulated aircraft for the brenlow plugin: commands on UDP "
                 "127.0.0.1:5050, state updates to 127.0.0.1:5051. Ctrl-C ends it.\n"
                 "It answers requests for X-Plane's names and learning; with --xp it\n"
                 "says xp_hello as brenlow.xpl does, so that the plugin asks for them.\n",
                 argv[0]);
    return std::string_view(argv[1]) == "--help" ? 0 : 1;
  }
  try {
    asio::io_context io;
    brenlow::tools::SimAircraftConfig config;
    config.speaks_xp = speaks_xp;
    brenlow::tools::SimAircraft aircraft(io, config, [](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    });
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const std::error_code& ec, int) {
      if (!ec) aircraft.stop();
    });
    io.run();
    std::puts("sim: stopped");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brenlow-sim: %s\n", e.what());
    return 1;
  }
}
