// FindAndLearn: the bridge's part for names on request and learning:
// NameFinder and Learning on the worker, the timer of the finder's retries,
// the checks of the peer's xp_found, xp_learning, xp_learned and
// xp_catalogue (a bad one is dropped with one warning per cause until a good
// one of its type arrives; what a good one left out is told once per cause
// until the next xp_hello), and the requests from the host.
//
// Threads: peer_heard(), take(), peer_silent() and cancel_timer() on the
// worker (or, for tests and fuzzers, from the thread that feeds the
// listener); ask_names() and show_all() from any thread, carried out on
// the worker. mutex_ covers the finder, learning and the timer, and each call
// to the StateSink and the link under them: tests and fuzzers feed the
// listener from their own thread while the timer runs on the worker. It
// comes after XplaneStatus's (its silence calls peer_silent()) and before
// anything the sink or the link takes.

#ifndef BRENLOW_SIMLINK_FIND_AND_LEARN_H_
#define BRENLOW_SIMLINK_FIND_AND_LEARN_H_

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "simlink/learning.h"
#include "simlink/name_finder.h"
#include "state_sink.h"

namespace brenlow {
class JsonScan;
}  // namespace brenlow

namespace brenlow::simlink {

class CommandLink;

class FindAndLearn {
 public:
  /// `io` runs the timer and the host's requests; `link` sends; `states`
  /// shows. All must outlive this.
  FindAndLearn(asio::io_context& io, CommandLink& link, StateSink& states,
               NameFinder::Config config);
  FindAndLearn(const FindAndLearn&) = delete;
  FindAndLearn& operator=(const FindAndLearn&) = delete;

  /// The peer sent an xp_hello (`hello`) or an xp_status.
  void peer_heard(bool hello);
  /// A datagram of type `type` (xp_found, xp_learning, xp_learned or
  /// xp_catalogue); false for any other type.
  bool take(std::string_view type, const JsonScan& datagram);
  /// The peer fell silent (XplaneStatus).
  void peer_silent();
  /// The peer's heartbeat says whether it learns (Learning::follow_learning).
  void follow_learning(bool on);
  /// Ends the timer (shutdown).
  void cancel_timer();

  /// See NameFinder::ask_names.
  void ask_names(NameKind kind, std::string group, NameListTarget target);
  /// See Learning::show_all and NameFinder::show_all.
  void show_all();

 private:
  // REQUIRES: mutex_ held.
  void arm();
  void warn(std::string_view what, const std::string& why);
  void tell_left_out(std::string_view what, const std::string& cause);

  asio::io_context& io_;
  CommandLink& link_;
  // Guarded by mutex_.
  std::mutex mutex_;
  Learning learning_;
  NameFinder finder_;
  asio::steady_timer timer_;
  bool armed_ = false;            // a wait is pending
  std::set<std::string> warned_;  // "type: why" said since that type's last good one
  std::set<std::string> told_left_out_;  // "type: cause" said since the last xp_hello
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_FIND_AND_LEARN_H_
