// How the services, the controllers and the manager reach the kit root: its options, its services
// and its server configuration. The kit root defines these. Each reads the kit while one exists
// and never builds one; without a kit it answers the defaults, null or false. The services come
// lent: hold one only for the work at hand (never in a stored callback), since the kit's release
// waits until every lent reference is dropped.
#pragma once

#include <memory>
#include <string>

#include "iov_convena.h"

namespace vok {
class SDKConfig;
}

namespace ovroom {

class AuthService;
class IOVInRoomService;
class OVPreRoomService;
class OVSettingService;
class RovorivService;
struct RtcPrivateServerAddresses;

bool KitExists();
bool KitIsInitialized();
// The kit's options; after `initialize` `customHost` is the effective base URL.
OVConvenaOptions KitOptions();
// "server.config" beside the host executable; false without a kit or that file.
bool KitReadServerConfig(vok::SDKConfig* im_config, RtcPrivateServerAddresses* rtc_addresses,
                         std::string* url);

// The authentication service when one was created.
std::shared_ptr<AuthService> KitAuthService();
// The authentication service, created first when the initialised kit has none yet.
std::shared_ptr<AuthService> KitAuthServiceMade();
OVSettingService* KitSettingService();
// The pre-room service, made when there is none yet; null once the kit is released.
std::shared_ptr<OVPreRoomService> KitPreRoomService();
// The meeting service when one was created.
std::shared_ptr<RovorivService> KitMeetingService();
// The kit's in-room interface, whichever service serves it.
IOVInRoomService* KitInRoomService();

}  // namespace ovroom
