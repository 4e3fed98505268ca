#pragma once

#include <memory>
#include <string>

#include "device/disk_probe.h"
#include "device/net_facts.h"

namespace ovdev {

// Where the machine facts come from: a root folder and the two kernel-facing probes.
struct MachineSources {
  std::string root = "/";
  std::shared_ptr<const NetFacts> net;
  std::shared_ptr<const DiskProbe> disk;

  // The probes of the machine below `root`.
  static MachineSources ForRoot(const std::string& root);
  // ForRoot of the settings' machine root.
  static MachineSources FromSettings();
};

}  // namespace ovdev
