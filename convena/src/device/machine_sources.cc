/*
 * Builds the network and disk probes over one root folder, so both describe the same machine tree.
 */
#include "device/machine_sources.h"

#include "device/device_settings.h"

namespace ovdev {

MachineSources MachineSources::ForRoot(const std::string& root) {
  MachineSources sources;
  sources.root = root;
  sources.net = std::make_shared<NetFacts>(root);
  sources.disk = std::make_shared<DiskProbe>(root);
  return sources;
}

MachineSources MachineSources::FromSettings() { return ForRoot(GetDeviceSettings().machine_root); }

}  // namespace ovdev
