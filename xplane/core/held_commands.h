// The X-Plane commands brenlow holds by name (xp_command with "hold"): begun
// at the first "hold": true, kept by each repeat, ended by "hold": false, by
// no repeat for the hold time-out, or by end_all(). Never ends what it did
// not begin. Owns at most MAX_HELD_COMMANDS holds in a fixed array; one more
// is logged once per name and not begun.
//
// X-Plane's main thread only. expire() and end_all() allocate nothing (they
// run in every frame); hold() copies a new hold's name in.

#ifndef BRENLOW_XPLANE_CORE_HELD_COMMANDS_H_
#define BRENLOW_XPLANE_CORE_HELD_COMMANDS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/protocol.h"
#include "xplane/core/bounded_log.h"
#include "xplane/core/command_holders.h"
#include "xplane/core/name_cache.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class HeldCommands {
 public:
  /// `sim`, `names`, `holders` and `log` must outlive the holds; each hold
  /// holds its command through `holders`.
  HeldCommands(Sim& sim, NameCache& names, CommandHolders& holders, BoundedLog& log);
  HeldCommands(const HeldCommands&) = delete;
  HeldCommands& operator=(const HeldCommands&) = delete;

  /// "hold": true begins holding the command `name` (or notes the repeat of
  /// one held); false ends it, when it is held.
  void hold(const std::string& name, bool on);
  /// Ends each hold without a repeat for `timeout` seconds at `now`.
  void expire(double now, double timeout);
  /// Ends every hold.
  void end_all();
  std::size_t count() const { return count_; }

 private:
  struct Held {
    std::string name;
    Sim::Ref ref = nullptr;
    double last_repeat = 0;
  };

  Held* find(std::string_view name);
  void end(std::size_t i);

  Sim& sim_;
  NameCache& names_;
  CommandHolders& holders_;
  BoundedLog& log_;
  std::array<Held, protocol::MAX_HELD_COMMANDS> holds_;
  std::size_t count_ = 0;  // the first count_ of holds_ are held
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_HELD_COMMANDS_H_
