// The installer: start-up checks, then the UI thread with the notice, the question or the setup
// window, run on this thread until its loop ends. Switches: "/vok-update=true",
// "/vok-autosetup=true".
#include <string>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "base/util/at_exit.h"
#include "platform/single_instance/single_instance_lock.h"
#include "setup/main_thread.h"
#include "setup/setup.h"

int main(int argc, char** argv) {
  obase::AtExitManager at_exit;
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) args.push_back(obase::UTF8ToUTF16(argv[i]));
  const StartupState state = PrepareSetupStartup(args, platform::DefaultLockDirectory());
  {
    MainThread main_thread(state);
    main_thread.RunOnCurrentThread(obase::MessageLoop::Type::kUI);
  }
  FinishSetup();
  return 0;
}
