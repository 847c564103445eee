// Learning: what brenlow.xpl learned while the pilot flipped switches, as
// the host shows it.
//
// Four facts (StateSink::show_learn_fact): whether learning is on ("ON";
// "STARTING" while brenlow.xpl takes the baseline a flip is learned against;
// "OFF" at start and when the peer falls silent: a brenlow.xpl that is gone
// learns nothing, and one that comes back starts with learning off),
// the last command learned, the last dataref learned and its value, as
// text in the shortest form that reads back as the same number (whole
// numbers without a decimal point: "1", "0.25", "-3"); the names and the
// value "" before any. Nothing is shown before show_all() (the host's
// answer to Touch Portal's info comes first); then all four, and from then
// on each that changes.
//
// The last MAX_LEARNED names of each kind, most recent first, without
// repeats (a name learned again moves to the front, with its latest words),
// are the group protocol::LEARNED_GROUP of the pick actions' lists, each
// beside its words as in any other group ("name — words"); the facts show
// the bare names. Each learned name is logged at INFO.
//
// Threads: the bridge's worker only.

#ifndef BRENLOW_SIMLINK_LEARNING_H_
#define BRENLOW_SIMLINK_LEARNING_H_

#include <array>
#include <string>
#include <vector>

#include "simlink/found_datagram.h"
#include "state_sink.h"

namespace brenlow::simlink {

class Learning {
 public:
  /// `states` must outlive this.
  explicit Learning(StateSink& states) : states_(states) {}
  Learning(const Learning&) = delete;
  Learning& operator=(const Learning&) = delete;

  /// The peer said learning is on or off (xp_learning), and whether a flip
  /// would be learned now.
  void take_learning(bool on, bool ready = true);
  /// The peer's heartbeat says whether it learns: "OFF" when not, "ON" when
  /// it does and this shows "OFF" (its xp_learning was lost).
  void follow_learning(bool on);
  /// The peer learned a name (xp_learned).
  void take_learned(const Learned& learned);
  /// The peer fell silent.
  void peer_silent() { take_learning(false); }
  /// Shows the four facts, and each change from now on.
  void show_all();

  /// The learned names of `kind`, most recent first.
  const std::vector<std::string>& learned(NameKind kind) const {
    return learned_[kind == NameKind::kCommands ? 0 : 1];
  }
  /// The same as the list LEARNED_GROUP shows them, with their words.
  std::vector<std::string> learned_entries(NameKind kind) const;

  /// `value` as the value fact shows it.
  static std::string value_text(double value);

 private:
  void update(LearnFact fact, std::string text);

  StateSink& states_;
  bool shown_ = false;
  // The four facts' texts, in LearnFact's order.
  std::array<std::string, 4> facts_ = {"OFF", "", "", ""};
  std::array<std::vector<std::string>, 2> learned_;
  std::array<std::vector<std::string>, 2> words_;  // beside learned_, "" for none
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_LEARNING_H_
