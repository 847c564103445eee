// Holders counted per command: one Begin and one End each.

#include "xplane/core/command_holders.h"

namespace brenlow::xplane::detail {

void CommandHolders::take(Sim::Ref command) {
  Held* free = nullptr;
  for (Held& h : held_) {
    if (h.holders > 0 && h.command == command) {
      ++h.holders;
      return;
    }
    if (h.holders == 0 && free == nullptr) free = &h;
  }
  // The callers hold at most MAX_HOLDERS at once: a free entry is there.
  if (free == nullptr) return;
  free->command = command;
  free->holders = 1;
  sim_.command_begin(command);
}

void CommandHolders::let_go(Sim::Ref command) {
  for (Held& h : held_) {
    if (h.holders > 0 && h.command == command) {
      if (--h.holders == 0) sim_.command_end(command);
      return;
    }
  }
}

void CommandHolders::once(Sim::Ref command) {
  if (!held(command)) sim_.command_once(command);
}

bool CommandHolders::held(Sim::Ref command) const {
  for (const Held& h : held_) {
    if (h.holders > 0 && h.command == command) return true;
  }
  return false;
}

}  // namespace brenlow::xplane::detail
