// steadi-host: a host program for the availability component. It loads libsteadi.so with dlopen,
// uses only the three exported functions and the public header, and prints one line per step.
//
//   steadi-host --lbs URL --dns-cache TEXT [--lbs-backup URL] [--data DIR] [--fake-pid PID]
//               [--lib PATH]
//
// --dns-cache is the HTTP-DNS server list to start from (the text of its cache file), the servers
// that know the test host it queries; --fake-pid is the fake servers' process, stopped before the
// last run to show the caches at work.
// `steadi-host --help` lists the flags.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "common/command_line.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/fixed_field.h"
#include "common/utf.h"
#include "common/whole_number.h"
#include "library_file.h"
#include "steadi/steadi.h"
#include "temp_data_folder.h"
#include "usable_folder.h"

namespace {

using ov_steadi::_OVSteadiEnvironmentSettings;
using ov_steadi::IOVSteadiLBSService;
using ov_steadi::IOVSteadiObject;
using ov_steadi::LBSSettings;

using StartFunction = int32_t (*)(const _OVSteadiEnvironmentSettings&);
using GetFunction = IOVSteadiObject* (*)(int32_t);
using ExitFunction = void (*)(int32_t);

constexpr char kStartName[] =
    "_ZN9ov_steadi22StartSteadiEnvironmentERKNS_28_OVSteadiEnvironmentSettingsE";
constexpr char kGetName[] = "_ZN9ov_steadi15GetSteadiObjectEi";
constexpr char kExitName[] = "_ZN9ov_steadi21ExitSteadiEnvironmentEi";
constexpr auto kUpdateWait = std::chrono::seconds(20);
// What this host gives the component for a text it writes back: the component writes a text
// whole or not at all.
constexpr size_t kTextCapacity = 8192;
// A stopped server ends at once; only a hang takes longer.
constexpr auto kFakeServersEndWait = std::chrono::seconds(20);

struct Arguments {
  std::string lbs;
  std::string lbs_backup;
  std::string dns_cache;
  std::string data;
  pid_t fake_pid = 0;
  std::string library = std::string(OV_LIBRARY_DIR) + "/libsteadi.so";
};

constexpr char kUsage[] =
    "usage: steadi-host --lbs URL --dns-cache TEXT [--lbs-backup URL] [--data DIR]\n"
    "                   [--fake-pid PID] [--lib PATH]\n"
    "Starts the availability component twice, queries a host address and the LBS answer each\n"
    "time, and with --fake-pid once more from its caches alone.\n"
    "\n"
    "  --lbs URL          the LBS service to ask first\n"
    "  --lbs-backup URL   the LBS service to ask when the first one fails\n"
    "  --dns-cache TEXT   the HTTP-DNS server list to start from (the text of its cache file):\n"
    "                     the servers that know svc.test, the host it queries\n"
    "  --data DIR         folder of the caches and the log (relative to the current folder; a\n"
    "                     new folder under $TMPDIR, removed at the end, when not given)\n"
    "  --fake-pid PID     the fake servers' process, stopped (and its end waited for) before\n"
    "                     the last run\n"
    "  --lib PATH         libsteadi.so to load (default: the build's)\n"
    "  --help, -h         this text\n"
    "\n"
    "Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.\n";

using Parsed = common::ParsedCommandLine;

// A process id as --fake-pid takes it: a whole number above 0 (0 and -1 would signal a group).
bool ParseProcessId(const std::string& text, pid_t* pid) {
  int64_t value = 0;
  if (!common::ParseWholeNumber(text, common::NumberForms::kDecimal, 1, INT32_MAX, &value))
    return false;
  *pid = static_cast<pid_t>(value);
  return true;
}

// The component's log folder inside the data folder.
std::string LogFolderOf(const std::string& data) { return data + "/logs"; }

// The texts go to the component in fixed fields of its records: one that does not fit is refused
// here, never cut to another folder or server. Empty when all fit.
std::string RecordProblem(const Arguments& arguments) {
  const size_t folder_field = sizeof(_OVSteadiEnvironmentSettings::data_dir);
  const size_t url_field = sizeof(LBSSettings::root_lbs_url);
  const std::string logs = LogFolderOf(arguments.data);
  if (!common::FitsFixedField(arguments.data, folder_field) ||
      !common::FitsFixedField(logs, sizeof(_OVSteadiEnvironmentSettings::log_dir))) {
    return "--data is " + std::to_string(arguments.data.size()) +
           " bytes: the component takes at most " +
           std::to_string(folder_field - 1 - (logs.size() - arguments.data.size())) +
           " (its log folder DIR/logs at most " + std::to_string(folder_field - 1) + ")";
  }
  for (const auto& [flag, url] :
       {std::pair<const char*, const std::string&>{"--lbs", arguments.lbs},
        std::pair<const char*, const std::string&>{"--lbs-backup", arguments.lbs_backup}}) {
    if (!common::FitsFixedField(url, url_field)) {
      return std::string(flag) + " is " + std::to_string(url.size()) +
             " bytes: the component takes a URL of at most " + std::to_string(url_field - 1);
    }
  }
  return "";
}

// Fills `arguments`; on a wrong command line `error` says what is wrong.
Parsed ParseArguments(int argc, char** argv, Arguments* arguments, std::string* error) {
  const std::pair<const char*, std::string*> texts[] = {
      {"--lbs", &arguments->lbs},
      {"--lbs-backup", &arguments->lbs_backup},
      {"--dns-cache", &arguments->dns_cache},
      {"--data", &arguments->data},
      {"--lib", &arguments->library},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (common::IsHelpFlag(name)) return Parsed::kHelp;
    std::string* text = nullptr;
    for (const auto& [flag, field] : texts) {
      if (name == flag) text = field;
    }
    if (!text && name != "--fake-pid") {
      *error = "unknown flag " + common::EscapedBytes(name);
      return Parsed::kWrong;
    }
    std::string value;
    if (!common::TakeFlagValue(argc, argv, &i, &value, error)) return Parsed::kWrong;
    // The URLs and the server list are text to the component (it makes its requests from UTF-16):
    // one that is not UTF-8 is refused here, never sent with U+FFFD in its place. The folder and
    // the library are used as given.
    if (text && name != "--data" && name != "--lib" && !common::IsWellFormedUtf8(value)) {
      *error = name + " \"" + common::EscapedBytes(value) +
               "\" is not UTF-8 text, which the component takes it as";
      return Parsed::kWrong;
    }
    if (text) {
      *text = value;
    } else if (!ParseProcessId(value, &arguments->fake_pid)) {
      *error = "--fake-pid takes a process id, not \"" + common::EscapedBytes(value) + "\"";
      return Parsed::kWrong;
    }
  }
  if (arguments->lbs.empty()) {
    *error = "--lbs URL is needed";
  } else if (arguments->dns_cache.empty()) {
    // The host queried lies in the test domain, which only an HTTP-DNS server handed over knows.
    *error = "--dns-cache TEXT is needed: the HTTP-DNS servers that know svc.test";
  }
  if (error->empty()) *error = RecordProblem(*arguments);
  return error->empty() ? Parsed::kRun : Parsed::kWrong;
}

// The update callbacks the LBS service made, with the last answer.
struct UpdateLog {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  int last_code = -1;
  std::string last_answer;

  static void On(int32_t code, const char* answer, void* context) {
    auto* self = static_cast<UpdateLog*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->count;
    self->last_code = code;
    self->last_answer = answer ? answer : "";
    self->changed.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kUpdateWait, [&] { return this->count >= count; });
  }
};

void GetAccount(void*, char* buffer) { std::strcpy(buffer, "demo-account"); }

class Demo {
 public:
  explicit Demo(const Arguments& arguments) : arguments_(arguments) {}

  int Run() {
    std::string why;
    if (!host_support::CheckLibraryFile(arguments_.library, &why))
      return Fail("cannot load the library " + arguments_.library + ": " + why);
    void* library = dlopen(arguments_.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return Fail(std::string("cannot load the library: ") + dlerror());
    start_ = reinterpret_cast<StartFunction>(dlsym(library, kStartName));
    get_ = reinterpret_cast<GetFunction>(dlsym(library, kGetName));
    exit_ = reinterpret_cast<ExitFunction>(dlsym(library, kExitName));
    if (!start_ || !get_ || !exit_) return Fail("the library lacks an exported function");
    if (arguments_.data.empty()) {
      own_data_ = std::make_unique<host_support::TempDataFolder>("steadi-host");
      if (own_data_->path().empty()) return Fail(own_data_->error());
      arguments_.data = own_data_->path();
      // A folder made under a long $TMPDIR may not fit the component's record either.
      const std::string too_long = RecordProblem(arguments_);
      if (!too_long.empty())
        return Fail("the new data folder " + arguments_.data + ": " + too_long);
    }
    std::string problem;
    if (!host_support::PrepareFolder(arguments_.data, &problem) ||
        !host_support::PrepareFolder(LogFolder(), &problem) || !SeedServerList(&problem)) {
      return Fail(problem);
    }
    std::printf("data folder: %s%s\n", std::filesystem::absolute(arguments_.data).c_str(),
                own_data_ ? " (removed at the end)" : "");

    if (!RunOnline("first run")) return 1;
    if (!RunOnline("restart in the same process")) return 1;
    if (arguments_.fake_pid > 0) {
      if (!StopFakeServers(&problem)) return Fail(problem);
      if (!RunFromCaches()) return 1;
    }
    // Nothing of the environment runs after the exit, so the library can go.
    if (!Check(dlclose(library) == 0, "the library cannot be unloaded")) return 1;
    std::printf("steadi-host: done\n");
    return 0;
  }

 private:
  int Fail(const std::string& what) {
    std::fflush(stdout);  // the steps printed so far come first
    std::fprintf(stderr, "steadi-host: FAILED: %s\n", what.c_str());
    return 1;
  }
  bool Check(bool condition, const std::string& what) {
    if (!condition) Fail(what);
    return condition;
  }

  // Whether process `pid`, not a child of ours, has ended: gone, or a zombie its parent has not
  // yet waited for.
  static bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::string stat;
    if (!common::ReadFilePrefix("/proc/" + std::to_string(pid) + "/stat", 4096, &stat))
      return false;
    // "pid (name) state ...": the name may hold ") ".
    const size_t name_end = stat.rfind(") ");
    return name_end != std::string::npos && stat.compare(name_end + 2, 1, "Z") == 0;
  }

  // Stops the process --fake-pid names and waits for its end: the last run shows the caches at
  // work only once no server answers.
  bool StopFakeServers(std::string* problem) const {
    const pid_t pid = arguments_.fake_pid;
    const std::string process = "the fake servers (pid " + std::to_string(pid) + ")";
    std::printf("stopping %s\n", process.c_str());
    std::fflush(stdout);
    if (kill(pid, SIGTERM) != 0) {
      *problem = "cannot stop " + process + ": " + std::strerror(errno);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kFakeServersEndWait;
    while (!Ended(pid)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        *problem = process + " did not end within " + std::to_string(kFakeServersEndWait.count()) +
                   " s of SIGTERM";
        return false;
      }
      usleep(10000);
    }
    std::printf("%s ended\n", process.c_str());
    return true;
  }

  _OVSteadiEnvironmentSettings Settings() const {
    _OVSteadiEnvironmentSettings settings;
    std::memset(&settings, 0, sizeof(settings));
    std::strcpy(settings.business_id, "im_demo");
    std::strcpy(settings.app_key, "demo-key");
    std::strcpy(settings.sdk_version, "1.0.0");
    settings.sv = 1;
    settings.pv = 2;
    settings.tp = 3;
    // Checked to fit before the run (RecordProblem).
    common::CopyToFixedField(arguments_.data, settings.data_dir);
    common::CopyToFixedField(LogFolder(), settings.log_dir);
    return settings;
  }

  LBSSettings LBSRecord() const {
    LBSSettings record;
    std::memset(&record, 0, sizeof(record));
    record.use_custom = true;
    record.ip_version = 1;
    common::CopyToFixedField(arguments_.lbs, record.root_lbs_url);
    common::CopyToFixedField(arguments_.lbs_backup, record.backup_lbs_urls[0]);
    return record;
  }

  std::string LogFolder() const { return LogFolderOf(arguments_.data); }

  // A host that knows its HTTP-DNS servers hands them over as the component's cache file,
  // written as the component writes it: a new file renamed over whatever was there, so a link or
  // a FIFO in its place is replaced, never written through or waited on.
  bool SeedServerList(std::string* problem) {
    const std::string folder = arguments_.data + "/steadi_comp/" + Md5OfBusinessId() + "/http_dns";
    if (!host_support::PrepareFolder(folder, problem)) return false;
    const std::string path = folder + "/http_server_cache.data";
    if (common::ReplaceFileAtomically(path, arguments_.dns_cache, 0644)) return true;
    *problem = "cannot write the HTTP-DNS server list " + path + ": " + std::strerror(errno);
    return false;
  }

  // MD5 of "im_demo", the folder the component keeps this business id's caches in.
  static std::string Md5OfBusinessId() { return "f63c4211deb905b1c1f8b42fa5515c6a"; }

  bool PrintHostQuery(IOVSteadiObject* object) {
    char answer[kTextCapacity];
    const bool ok = object->QueryHostIP("svc.test", 0, answer, sizeof(answer));
    std::printf("  QueryHostIP(svc.test): %s %s\n", ok ? "ok" : "failed", answer);
    return Check(ok, "no address for svc.test");
  }

  bool PrintLBS(IOVSteadiLBSService* lbs) {
    char text[kTextCapacity];
    lbs->GetName(text, sizeof(text));
    std::printf("  LBS answer from: %s\n", text);
    lbs->GetDEPOList(text, sizeof(text));
    std::printf("  storage: %s\n", text);
    lbs->GetDEPODL(text, sizeof(text));
    std::printf("  storage download: %s\n", text);
    const int count = lbs->GetLinkCount();
    std::printf("  links (%d):", count);
    // Each call gives the next link.
    for (int i = 0; i < count; ++i) {
      char host[kTextCapacity];
      int16_t port = 0;
      int32_t family = 1;
      if (!lbs->GetLinkAddress(host, sizeof(host), &port, &family)) return Check(false, "no link");
      // The interface's port is a 16-bit field: read back unsigned.
      std::printf(" %s:%u", host, static_cast<unsigned>(static_cast<uint16_t>(port)));
    }
    std::printf("\n");
    return true;
  }

  // Starts the environment, runs `steps` on its object and exits the environment again, also
  // after a failed step: nothing of it may call back into the steps' state once that is gone.
  template <typename Steps>
  bool WithEnvironment(Steps steps) {
    const int32_t id = start_(Settings());
    IOVSteadiObject* object = get_(id);
    const bool ok = Check(id == 1 && object, "no object 1") && steps(object);
    exit_(id);
    return ok && Check(get_(1) == nullptr, "object 1 still there after exit");
  }

  bool RunOnline(const char* title) {
    std::printf("== %s\n", title);
    UpdateLog updates;  // outlives the environment, which calls it
    return WithEnvironment([&](IOVSteadiObject* object) {
      object->SetBusinessToken("demo-token");
      object->SetNetworkType(1);
      if (!PrintHostQuery(object)) return false;
      IOVSteadiLBSService* lbs = object->GetLBSService();
      lbs->SetUpdateCallback(&UpdateLog::On, &updates);
      lbs->SetAccIDGetter(&GetAccount, nullptr);
      const LBSSettings record = LBSRecord();
      lbs->Init(&record);
      if (!Check(updates.WaitFor(1) && updates.last_code == 200, "no LBS update")) return false;
      std::printf("  LBS update: code %d, %zu bytes\n", updates.last_code,
                  updates.last_answer.size());
      if (!PrintLBS(lbs)) return false;
      lbs->Update(1);
      if (!Check(updates.WaitFor(2), "no second LBS update")) return false;
      std::printf("  LBS update again: code %d\n", updates.last_code);
      return PrintLBS(lbs);
    });
  }

  bool RunFromCaches() {
    std::printf("== every server down: from the caches\n");
    return WithEnvironment([&](IOVSteadiObject* object) {
      if (!PrintHostQuery(object)) return false;
      IOVSteadiLBSService* lbs = object->GetLBSService();
      const LBSSettings record = LBSRecord();
      lbs->Init(&record);
      char name[kTextCapacity];
      lbs->GetName(name, sizeof(name));
      const bool cached = std::strlen(name) > 0;
      return PrintLBS(lbs) && Check(cached, "no cached LBS answer");
    });
  }

  Arguments arguments_;
  // The data folder made for this run when none was given.
  std::unique_ptr<host_support::TempDataFolder> own_data_;
  StartFunction start_ = nullptr;
  GetFunction get_ = nullptr;
  ExitFunction exit_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &arguments, &error);
  const int status = common::AnswerCommandLine(parsed, "steadi-host", kUsage, error);
  if (status >= 0) return status;
  return Demo(arguments).Run();
}
