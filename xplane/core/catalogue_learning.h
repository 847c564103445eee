// Learning over the catalogue the peer builds: the catalogue is asked for
// while learning waits for it, and learning moves to each catalogue that
// comes into force after it (a build never stops learning); the one before
// is freed once learning has left it. A catalogue given from outside (the
// core's tests, the fuzz target) takes the built one's place.
//
// X-Plane's main thread only; allocates nothing.

#ifndef BRENLOW_XPLANE_CORE_CATALOGUE_LEARNING_H_
#define BRENLOW_XPLANE_CORE_CATALOGUE_LEARNING_H_

#include <cstdint>
#include <optional>

#include "xplane/core/catalogue.h"
#include "xplane/core/catalogue_types.h"
#include "xplane/core/learner.h"

namespace brenlow::xplane::detail {

class CatalogueLearning {
 public:
  /// Both must outlive this.
  CatalogueLearning(Catalogue& catalogue, Learner& learner)
      : catalogue_(catalogue), learner_(learner) {}

  /// Moves learning to the catalogue in force when another came, and frees
  /// the one before. After each Catalogue::step(), before anything can
  /// report a learned name.
  void guard() {
    if (catalogue_.generation() == generation_) return;
    generation_ = catalogue_.generation();
    if (given_ == nullptr && learner_.on() && !learner_.wants_catalogue() &&
        catalogue_.view() != nullptr)
      learner_.move_to(*catalogue_.view());
    catalogue_.drop_previous();
  }

  /// brenlow's {"xp_learn": true|false} (nothing: the datagram had none).
  void asked(std::optional<bool> on) {
    if (on) turn(*on, Learner::Why::kBrenlow);
    guard();
  }
  /// Learning on, or off for `why` (the menu, an aircraft load). Throws
  /// nothing: a log line that cannot be made is left out.
  void turn(bool on, Learner::Why why) noexcept {
    try {
      on ? learner_.start() : learner_.stop(why);
    } catch (...) {
    }
  }

  /// Learning's share of the frame: the catalogue wanted while learning
  /// waits for it, then the learner's tick, when it is on or has handlers
  /// left to unregister.
  void tick() {
    if (learner_.wants_catalogue() && given_ == nullptr) {
      catalogue_.want();
      generation_ = catalogue_.generation();
    }
    guard();
    if (learner_.on() || learner_.commands_watched() > 0)
      learner_.tick(given_ != nullptr ? given_ : catalogue_.view());
  }

  /// Peer::set_catalogue: another view while learning stops it.
  void give(const CatalogueView* view) {
    if (view != given_ && learner_.on() && !learner_.wants_catalogue())
      learner_.stop(Learner::Why::kCatalogue);
    given_ = view;
  }

 private:
  Catalogue& catalogue_;
  Learner& learner_;
  std::uint64_t generation_ = 0;  // of the catalogue learning walks
  const CatalogueView* given_ = nullptr;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_CATALOGUE_LEARNING_H_
