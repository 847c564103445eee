// Learning: the learned lists and the four facts.

#include "simlink/learning.h"

#include <algorithm>

#include "logging.h"
#include "protocol/protocol.h"
#include "simlink/datagram.h"

namespace brenlow::simlink {

void Learning::take_learning(bool on, bool ready) {
  update(LearnFact::kLearning, !on ? "OFF" : ready ? "ON" : "STARTING");
}

void Learning::follow_learning(bool on) {
  // facts_[0] is the kLearning text. A heartbeat that says on while "STARTING" is shown changes
  // nothing; without this test it would turn the fact to "ON" before the baseline is taken.
  if (!on || facts_[0] == "OFF") take_learning(on);
}

void Learning::take_learned(const Learned& learned) {
  const std::size_t k = learned.kind == NameKind::kCommands ? 0 : 1;
  auto& list = learned_[k];
  auto& words = words_[k];
  if (auto it = std::find(list.begin(), list.end(), learned.name); it != list.end()) {
    // The words go first: it - list.begin() is the name's index in both lists, and list.erase(it)
    // invalidates `it`. Erasing at the same index keeps each name beside its own words.
    words.erase(words.begin() + (it - list.begin()));
    list.erase(it);
  }
  list.insert(list.begin(), learned.name);
  words.insert(words.begin(), learned.words);
  // At most one entry is over here, since each call adds one name. Both lists are cut to the same
  // length so that their indices keep matching.
  if (list.size() > protocol::MAX_LEARNED) {
    list.resize(protocol::MAX_LEARNED);
    words.resize(protocol::MAX_LEARNED);
  }
  if (learned.kind == NameKind::kCommands) {
    plugin_log().info("X-Plane learned the command {}", learned.name);
    update(LearnFact::kCommand, learned.name);
    return;
  }
  std::string value = value_text(learned.value);
  plugin_log().info("X-Plane learned the dataref {} = {}", learned.name, value);
  StateSink::Batch batch(states_);
  update(LearnFact::kDataref, learned.name);
  update(LearnFact::kValue, std::move(value));
}

std::vector<std::string> Learning::learned_entries(NameKind kind) const {
  const std::size_t k = kind == NameKind::kCommands ? 0 : 1;
  std::vector<std::string> entries;
  entries.reserve(learned_[k].size());
  for (std::size_t i = 0; i < learned_[k].size(); ++i)
    entries.push_back(list_entry(learned_[k][i], words_[k][i], protocol::LEARNED_GROUP));
  return entries;
}

void Learning::show_all() {
  shown_ = true;
  StateSink::Batch batch(states_);
  for (std::size_t i = 0; i < facts_.size(); ++i)
    states_.show_learn_fact(static_cast<LearnFact>(i), facts_[i]);
}

void Learning::update(LearnFact fact, std::string text) {
  std::string& value = facts_[static_cast<std::size_t>(fact)];
  // Equal text is not shown again. A changed one is stored even before show_all(), which therefore
  // starts from the latest text of each fact.
  if (value == text) return;
  value = std::move(text);
  if (shown_) states_.show_learn_fact(fact, value);
}

std::string Learning::value_text(double value) { return number_text(value); }

}  // namespace brenlow::simlink
