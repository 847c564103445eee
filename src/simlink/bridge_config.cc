// BridgeConfig's defaults.

#include "simlink/bridge_config.h"

#include "plugin.h"

namespace brenlow::simlink {

// Both endpoints share XPLANE_HOST and differ in port; the timings keep their in-class
// initialisers.
BridgeConfig::BridgeConfig()
    : peer(asio::ip::make_address_v4(XPLANE_HOST), XPLANE_PORT),
      listen(asio::ip::make_address_v4(XPLANE_HOST), STATE_LISTEN_PORT) {}

}  // namespace brenlow::simlink
