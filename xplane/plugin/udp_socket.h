// UdpSocket: the plugin's one UDP socket on the loop-back interface,
// non-blocking, so that the flight loop can drain it without ever waiting.
// What differs between operating systems lives in udp_socket_posix.cc and
// udp_socket_windows.cc (Winsock). Not thread-safe: the plugin uses it
// on X-Plane's main thread only.

#ifndef BRENLOW_XPLANE_PLUGIN_UDP_SOCKET_H_
#define BRENLOW_XPLANE_PLUGIN_UDP_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brenlow::xplane {

class UdpSocket {
 public:
  enum class Bound { kOk, kTaken, kFailed };
  enum class Received {
    kNothing,    // nothing waiting (or a receive error): stop draining for now
    kDatagram,   // a datagram from a loop-back sender fills the buffer's front
    kDiscarded,  // a datagram from another host, or an interrupted receive
    kCut,        // a datagram larger than the buffer: cut short, dropped whole
  };

  UdpSocket() = default;
  ~UdpSocket() { close(); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  /// Opens a non-blocking socket bound to 127.0.0.1:`port`. kTaken when
  /// another socket holds the port; on kTaken and kFailed `*error` says why
  /// and the socket stays closed. Closes an open socket first.
  Bound bind_loopback(std::uint16_t port, std::string* error);
  bool is_open() const { return handle_ != INVALID; }

  /// Takes the next waiting datagram without blocking; on kDatagram its size
  /// is in `*size`. A datagram that does not fit in `buffer` is dropped whole
  /// (kCut).
  Received receive(std::span<char> buffer, std::size_t* size);

  /// Sends `datagram` to 127.0.0.1:`port` without blocking; a datagram that
  /// cannot be sent at once is dropped (UDP's own promise). Nothing when closed.
  void send_loopback(std::uint16_t port, std::string_view datagram);

  /// Idempotent.
  void close();

 private:
  // A file descriptor here; a SOCKET on Windows.
  static constexpr std::intptr_t INVALID = -1;
  std::intptr_t handle_ = INVALID;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_PLUGIN_UDP_SOCKET_H_
