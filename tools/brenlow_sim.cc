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
  if (argc > 1) {
    std::fprintf(stderr,
                 "usage: %s\n"
                 "A simulated aircraft for the brenlow plugin: commands on UDP "
                 "127.0.0.1:5050, state updates to 127.0.0.1:5051. Ctrl-C ends it.\n",
                 argv[0]);
    return std::string_view(argv[1]) == "--help" ? 0 : 1;
  }
  try {
    asio::io_context io;
    brenlow::tools::SimAircraft aircraft(io, {}, [](std::string_view line) {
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
