// StateMemory.

#include "host/state_memory.h"

namespace brenlow::host {

namespace {
// Room reserved for each remembered value: X-Plane values have at most 128
// bytes, the catalogue's texts far fewer.
constexpr std::size_t kValueRoom = 128;
}  // namespace

std::error_code StateMemory::createState(std::string_view id, std::string_view desc,
                                         std::string_view value,
                                         std::string_view parent_group) {
  std::scoped_lock lock(mutex_);
  auto ec = host_.createState(id, desc, value, parent_group);
  // A second createState for a known id overwrites its value and keeps its place. The description
  // and group are not kept, since show_again() sends only stateUpdate lines.
  if (!ec) remember_locked(id, value);
  return ec;
}

std::error_code StateMemory::stateUpdate(std::string_view id, std::string_view value) {
  std::scoped_lock lock(mutex_);
  auto ec = host_.stateUpdate(id, value);
  if (!ec) remember_locked(id, value);
  return ec;
}

std::error_code StateMemory::removeState(std::string_view id) {
  std::scoped_lock lock(mutex_);
  auto ec = host_.removeState(id);
  // A failed removal leaves the entry in place, so show_again() goes on sending it.
  if (ec) return ec;
  const auto it = index_.find(id);
  if (it == index_.end()) return ec;
  // The erase moves every later entry down one place, which makes their stored indices wrong, so
  // the index is rebuilt from shown_. With A, B, C at 0, 1, 2, removing A puts B at 0 and C at 1.
  shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(it->second));
  index_.clear();
  for (std::size_t i = 0; i < shown_.size(); ++i) index_.emplace(shown_[i].id, i);
  return ec;
}

std::error_code StateMemory::connectorUpdate(std::string_view connector_id, int value) {
  return host_.connectorUpdate(connector_id, value);
}

bool StateMemory::shows(std::string_view id, std::string_view value) const {
  std::scoped_lock lock(mutex_);
  auto it = index_.find(id);
  return it != index_.end() && shown_[it->second].value == value;
}

std::error_code StateMemory::show_again(std::size_t* sent) {
  std::scoped_lock lock(mutex_);
  // Declared after the lock and so destroyed before it: end_batch() runs with the mutex still
  // held, on the early break too.
  Batch batch(host_);
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& state : shown_) {
    ec = host_.stateUpdate(state.id, state.value);
    if (ec) break;
    ++count;
  }
  if (sent != nullptr) *sent = count;
  return ec;
}

void StateMemory::remember_locked(std::string_view id, std::string_view value) {
  if (auto it = index_.find(id); it != index_.end()) {
    shown_[it->second].value.assign(value);
    return;
  }
  // Checked after the lookup, so with 512 ids held the known ones still take new values.
  if (shown_.size() >= MAX_STATES) return;
  Shown state{std::string(id), {}};
  state.value.reserve(kValueRoom);
  state.value.assign(value);
  shown_.push_back(std::move(state));
  index_.emplace(shown_.back().id, shown_.size() - 1);
}

}  // namespace brenlow::host
