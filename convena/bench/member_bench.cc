// Members of a large meeting on the meeting thread, at 1,000 and at 10,000 members the fake
// meeting server lists: admitting every member as the media channel reports it; the member
// re-sync, whole (request, reply over the IM stand-in and the comparison) and its comparison alone
// with every member's audio changed; and the rate of pushed hands-up commands for the member
// admitted last. The re-sync leaves out the time the fake server spends building its reply, which
// is not the client's; the re-sync the join starts by itself is over before anything is measured.
// The kit runs at its default log level. Prints rows of the best of three meetings of each size and
// the ratio of the sizes (goal: within 12x) for scripts/bench.sh.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/machine_folders.h"
#include "bench/report.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "iov_convena.h"
#include "life_cycle_waiter.h"
#include "ovrtc/ovrtc_testing.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv/rovoriv_info.h"
#include "services/rovoriv_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kFirstUid = 1000;
constexpr int kCommands = 10000;
constexpr auto kWait = std::chrono::seconds(120);
constexpr int kRounds = 3;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `work` on thread 3 and returns how long it took there.
double OnMeetingThread(const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  double ms = 0;
  obase::ThreadManager::PostTask(obase::kThreadRovoriv, [&] {
    const Clock::time_point start = Clock::now();
    work();
    const double took = MsSince(start);
    std::lock_guard<std::mutex> hold(mutex);
    ms = took;
    finished = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return finished; });
  return ms;
}

std::string AccountOf(int index) { return "member-" + std::to_string(index); }

std::string MemberJson(int index) {
  const std::string id = AccountOf(index);
  return R"({"accountId":")" + id + R"(","nickName":")" + id + R"(","avRoomUid":)" +
         std::to_string(kFirstUid + index) +
         R"(,"audio":1,"video":1,"screenSharing":0,"clientType":4,"status":1,)"
         R"("roleType":1,"whiteBoardInteract":0,"memberTag":"","handsUps":[]})";
}

struct Figures {
  double admission_ms = 0;
  double resync_ms = 0;
  double comparison_ms = 0;
  double commands_per_second = 0;
};

// The server's copy of every admitted member with its audio turned off.
std::vector<std::shared_ptr<ovroom::IOVInRoomUserInfo>> MutedCopies(ovroom::RovorivService* room) {
  std::vector<std::shared_ptr<ovroom::IOVInRoomUserInfo>> members;
  room->getAllMembers(members);
  std::vector<std::shared_ptr<ovroom::IOVInRoomUserInfo>> copies;
  for (const auto& entry : members) {
    const ovroom::MemberFields fields = ovroom::AsMemberInfo(entry)->read();
    auto copy = std::make_shared<ovroom::MemberInfo>(
        fields.accountId, fields.nickName, fields.avRoomUid, 2, fields.video, fields.screenSharing,
        fields.clientType, fields.status, 0, 0);
    copy->update([&](ovroom::MemberFields& changed) { changed.roleType = fields.roleType; });
    copies.push_back(copy);
  }
  return copies;
}

// A member re-sync, waited for to its comparison on thread 3. The messaging stand-in sends its
// requests and delivers their replies one at a time, so an earlier re-sync is over as well.
bool Resync(ovroom::RovorivService* room) {
  struct Reply {
    std::mutex mutex;
    std::condition_variable done;
    bool replied = false;
  };
  auto reply = std::make_shared<Reply>();
  room->syncMembersAfterJoin(false, [reply] {
    std::lock_guard<std::mutex> hold(reply->mutex);
    reply->replied = true;
    reply->done.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(reply->mutex);
    if (!reply->done.wait_for(lock, kWait, [&] { return reply->replied; })) return false;
  }
  OnMeetingThread([] {});  // the comparison the reply posted
  return true;
}

bool MeasureInMeeting(ov_testing::FakeMeetingServer* server, ovroom::RovorivService* room,
                      int members, Figures* figures) {
  // The join starts a re-sync of its own on thread 3 as it tells "connected"; nothing is measured
  // until it is over, so its request and its comparison fall into no measured step.
  OnMeetingThread([] {});
  if (!Resync(room)) return false;
  figures->admission_ms = OnMeetingThread([&] {
    for (int i = 0; i < members; ++i) room->onUserJoined(kFirstUid + i, "");
  });
  if (room->getMemberCount() != members + 1) return false;

  const size_t asked_before = server->RequestsFor("rovoriv/info").size();
  const std::chrono::nanoseconds server_before = server->MeetingInfoTime();
  const Clock::time_point start = Clock::now();
  if (!Resync(room)) return false;
  figures->resync_ms =
      MsSince(start) -
      std::chrono::duration<double, std::milli>(server->MeetingInfoTime() - server_before).count();
  // The server's share left out must be this re-sync's alone.
  if (server->RequestsFor("rovoriv/info").size() != asked_before + 1) {
    std::fprintf(stderr, "member_bench: another meeting-information request ran in the re-sync\n");
    return false;
  }

  auto fresh = std::make_shared<ovroom::RovorivInfo>();
  const ovroom::RovorivFields now = room->currentRecord()->read();
  fresh->update([&](ovroom::RovorivFields& fields) { fields = now; });
  const auto copies = MutedCopies(room);
  figures->comparison_ms = OnMeetingThread([&] { room->syncRovorivInfo(fresh, copies); });

  const std::string content =
      R"({"oper_user":")" + AccountOf(members - 1) + R"(","hands_up":{"handsUpTime":1}})";
  const double ms = OnMeetingThread([&] {
    for (int i = 0; i < kCommands; ++i)
      room->dispatchChannelCommand(static_cast<ovroom::InRoomControlType>(111), 1, content);
  });
  figures->commands_per_second = kCommands / (ms / 1000.0);
  return room->getMember(AccountOf(members - 1))->getHandsUpInfo().status == 1;
}

bool Measure(int members, Figures* figures) {
  ovrtc::standin::Reset();
  ov_testing::FakeMeetingServer server;
  ov_testing::TempDir data;
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  for (int i = 0; i < members; ++i) server.AddMember(MemberJson(i));
  ovroom::OVConvenaOptions options;
  options.appKey = "app-1";
  options.dataDirectory = data.Child("data");
  options.customHost = server.BaseUrl();
  // The log level stays at the kit's default, as a host leaves it: its lines are part of the cost.
  ovroom::IOVConvena* kit = ovroom::createOVConvena();
  bool ok = kit->initialize(options);
  auto* room = ok ? static_cast<ovroom::RovorivService*>(kit->getRoomService()) : nullptr;
  convena_bench::LifeCycleWaiter life;
  if (room) {
    room->setLifeCycleListener(&life);
    ovroom::JoinParams params;
    params.roomId = "1000000001";
    params.nickName = "bench";
    ok = room->joinRoom(params, ovroom::JoinOptions(), nullptr) == 0 && life.Wait("connected") &&
         MeasureInMeeting(&server, room, members, figures);
    room->leaveCurrentRoom(false);
    ok = life.Wait("ended") && ok;
    room->removeLifeCycleListener(&life);
  }
  ovroom::destroyOVConvena();
  unsetenv("VOK_STANDIN_URL");
  return ok;
}

// The best of kRounds meetings of that size: a busy machine only ever slows a round down.
bool MeasureBest(int members, Figures* best) {
  for (int round = 0; round < kRounds; ++round) {
    Figures figures;
    if (!Measure(members, &figures)) return false;
    if (round == 0) {
      *best = figures;
      continue;
    }
    best->admission_ms = std::min(best->admission_ms, figures.admission_ms);
    best->resync_ms = std::min(best->resync_ms, figures.resync_ms);
    best->comparison_ms = std::min(best->comparison_ms, figures.comparison_ms);
    best->commands_per_second = std::max(best->commands_per_second, figures.commands_per_second);
  }
  return true;
}

}  // namespace

int main() {
  const ov_bench::ThrowAwayMachineFolders machine_folders;
  Figures small;
  Figures large;
  if (!MeasureBest(1000, &small) || !MeasureBest(10000, &large)) {
    std::fprintf(stderr, "member_bench: a meeting could not be set up or measured\n");
    return 1;
  }
  constexpr char kBench[] = "convena_member_bench";
  ov_bench::PrintNote(kBench, "best of " + std::to_string(kRounds) + " meetings per size");
  const auto row = [&](const char* what, double large, double small) {
    ov_bench::PrintRow(kBench, {what, ov_bench::Unit::kCost, large, "1,000 members", small,
                                large / small, "ratio <= 12"});
  };
  row("admission of every member, 10,000 members (thread 3, ms)", large.admission_ms,
      small.admission_ms);
  row("member re-sync, request to comparison, 10,000 members (ms; server's share left out)",
      large.resync_ms, small.resync_ms);
  row("re-sync comparison, every audio changed, 10,000 members (thread 3, ms)", large.comparison_ms,
      small.comparison_ms);
  ov_bench::PrintRow(
      kBench,
      {"pushed hands-up commands, 10,000 members (thread 3, per second; "
       "ratio of times)",
       ov_bench::Unit::kRate, large.commands_per_second, "1,000 members", small.commands_per_second,
       ov_bench::RatioOfTimes(large.commands_per_second, small.commands_per_second),
       "ratio <= 12"});
  return 0;
}
