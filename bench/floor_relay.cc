// floor_relay: the least a relay between Touch Portal and the simulator-side
// peer can do, as the floor the plugin is measured against.
//
// One thread, no JSON library, no logging: it pairs, turns each action line
// into its command datagram and each state-update datagram into a stateUpdate
// line, by plain text search, and exits on closePlugin. Linux only.
//
//   floor_relay [HOST_PORT PEER_PORT LISTEN_PORT]   (12136 5050 5051)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

/// The text of the member `key` ("\"actionId\":\"") up to its closing quote.
std::string_view text_after(std::string_view s, std::string_view key) {
  auto at = s.find(key);
  if (at == s.npos) return {};
  s.remove_prefix(at + key.size());
  return s.substr(0, s.find('"'));
}

}  // namespace

int main(int argc, char** argv) {
  // The ports: Touch Portal's, the peer's, and the one to listen on.
  const int host_port = argc > 3 ? std::atoi(argv[1]) : 12136;
  const int peer_port = argc > 3 ? std::atoi(argv[2]) : 5050;
  const int listen_port = argc > 3 ? std::atoi(argv[3]) : 5051;
  int tcp = socket(AF_INET, SOCK_STREAM, 0);
  auto host = loopback(host_port);
  if (connect(tcp, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0) {
    std::perror("connect");
    return 1;
  }
  int one = 1;
  setsockopt(tcp, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  auto listen = loopback(listen_port);
  if (bind(udp, reinterpret_cast<sockaddr*>(&listen), sizeof listen) != 0) {
    std::perror("bind");
    return 1;
  }
  const auto peer = loopback(peer_port);
  const std::string pair = "{\"type\":\"pair\",\"id\":\"brenlow\"}\n";
  if (write(tcp, pair.data(), pair.size()) < 0) return 1;

  std::string in, out, datagram;
  char buffer[65536];
  pollfd fds[2] = {{tcp, POLLIN, 0}, {udp, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) return 1;
    if (fds[0].revents) {
      const ssize_t n = read(tcp, buffer, sizeof buffer);
      if (n <= 0) return 0;
      in.append(buffer, static_cast<size_t>(n));
      size_t start = 0, end;
      while ((end = in.find('\n', start)) != in.npos) {
        std::string_view line(in.data() + start, end - start);
        start = end + 1;
        if (line.find("\"closePlugin\"") != line.npos) return 0;
        if (line.find("\"action\"") == line.npos) continue;
        std::string_view id = text_after(line, "\"actionId\":\"");
        if (!id.starts_with("brenlow.")) continue;
        id.remove_prefix(8);
        datagram = "{\"command\": \"";
        datagram += id;
        if (id == "propeller_high") datagram += "_rpm";
        datagram += "\"}";
        sendto(udp, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
      }
      in.erase(0, start);
    }
    if (fds[1].revents) {
      // Take every datagram that is queued, then write their lines at once.
      ssize_t n;
      while ((n = recv(udp, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        std::string_view d(buffer, static_cast<size_t>(n));
        std::string_view component = text_after(d, "\"component\": \"");
        auto state_at = d.find("\"state\": ");
        const bool on = state_at != d.npos && d.substr(state_at + 9, 1) == "1";
        out += "{\"type\":\"stateUpdate\",\"id\":\"brenlow.state.";
        out += component;
        out += on ? "\",\"value\":\"ON\"}\n" : "\",\"value\":\"OFF\"}\n";
      }
      if (!out.empty()) {
        if (write(tcp, out.data(), out.size()) < 0) return 1;
        out.clear();
      }
    }
  }
}
