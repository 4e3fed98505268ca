#pragma once

// Process-wide values shared by the install-data files.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/processes/processes.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"

namespace setup_internal {

struct SetupDataState {
  std::mutex mutex;
  std::u16string install_dir;
  std::u16string previous_install_dir;
  std::u16string os_name;
  bool os_name_known = false;
  std::map<int, std::u16string> special_folders;
  std::vector<MappingRule> rules;
  std::vector<std::u16string> delete_list;
  std::vector<RegistryItem> registry_list;
};

SetupDataState& State();

// The registry of the current scope.
platform::RegistryStore SetupRegistry();

// " with the rights of <user>" or ": <why no one may>", for a log line on a link left undone.
std::string RightsNote(const platform::ActingRights& rights);

}  // namespace setup_internal
