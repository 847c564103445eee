// Commands held by name: begun, repeated, ended.

#include "xplane/core/held_commands.h"

#include <utility>

namespace brenlow::xplane::detail {

// Holds sit packed in the first count_ slots: hold() appends or refreshes one, and every removal
// goes through end(), which fills the gap with the last, so slot order is not kept.
HeldCommands::HeldCommands(Sim& sim, NameCache& names, CommandHolders& holders,
                           BoundedLog& log)
    : sim_(sim), names_(names), holders_(holders), log_(log) {}

HeldCommands::Held* HeldCommands::find(std::string_view name) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (holds_[i].name == name) return &holds_[i];
  }
  return nullptr;
}

void HeldCommands::hold(const std::string& name, bool on) {
  Held* held_now = find(name);
  if (!on) {
    // Never end what was not begun.
    if (held_now != nullptr) end(static_cast<std::size_t>(held_now - holds_.data()));
    return;
  }
  if (held_now != nullptr) {
    held_now->last_repeat = sim_.now();
    return;
  }
  Sim::Ref ref = names_.command(name);
  if (ref == nullptr) return;
  if (count_ == holds_.size()) {
    log_.xp_name("hold", name, "more than 8 commands held at once: ", " is not held");
    return;
  }
  // The slot may still carry an ended hold's values, so all three fields are set anew.
  Held& h = holds_[count_++];
  h.name = name;
  h.ref = ref;
  h.last_repeat = sim_.now();
  holders_.take(ref);
}

void HeldCommands::expire(double now, double timeout) {
  // Backwards, because end(i) moves the last hold into slot i: with three held and slot 1 expired,
  // slot 2's hold moves there already checked.
  for (std::size_t i = count_; i-- > 0;) {
    if (now - holds_[i].last_repeat >= timeout) end(i);
  }
}

void HeldCommands::end_all() {
  while (count_ > 0) end(count_ - 1);
}

void HeldCommands::end(std::size_t i) {
  // Before the swap, while slot i still has this hold's ref.
  holders_.let_go(holds_[i].ref);
  // Swapped, not copied: nothing allocates in the tick that ends it.
  std::swap(holds_[i], holds_[count_ - 1]);
  --count_;
}

}  // namespace brenlow::xplane::detail
