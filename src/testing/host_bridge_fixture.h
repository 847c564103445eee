// HostBridgeFixture: a bridge as the program wires it to Touch Portal, its
// states through host::TouchPortalStates to a RecordingSink, its datagrams
// to a FakeSimPeer, its log captured.

#ifndef BRENLOW_TESTING_HOST_BRIDGE_FIXTURE_H_
#define BRENLOW_TESTING_HOST_BRIDGE_FIXTURE_H_

#include "host/touch_portal_states.h"
#include "state_sink.h"
#include "testing/bridge_fixture.h"
#include "testing/recording_sink.h"

namespace brenlow::test {

class HostBridgeFixture : public BridgeFixtureBase {
 protected:
  ~HostBridgeFixture() override { bridge_.reset(); }
  StateSink& bridge_states() override { return states; }

  RecordingSink sink;
  host::TouchPortalStates states{sink};
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_HOST_BRIDGE_FIXTURE_H_
