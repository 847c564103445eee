// Tests of the X-Plane peer's core against a fake simulator.

#include "xplane/core/peer.h"

#include <gtest/gtest.h>

namespace brenlow::xplane {
namespace {

}  // namespace
}  // namespace brenlow::xplane
