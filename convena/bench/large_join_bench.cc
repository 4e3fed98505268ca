// Joining a large meeting against parsing its reply once: an anonymous join of a meeting of
// 1,000 and of 10,000 members on the loopback fake meeting server, from joinRoom to "connected"
// (less the time the server spent building its meeting-information reply), beside one jsoncpp
// parse of that reply; and the kit's handling of the reply alone (the envelope, the member list
// and the meeting object) beside the same parse. The kit logs at its default level, as a host's
// does. Prints the best of three rounds (goal: join within 2x one parse).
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
#include "iov_convena.h"
#include "life_cycle_waiter.h"
#include "services/rovoriv/get_info_response.h"
#include "services/rovoriv/rovoriv_info.h"
#include "services/rovoriv_service.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kFirstUid = 1000;
constexpr int kRounds = 3;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string MemberJson(int index) {
  const std::string id = "member-" + std::to_string(index);
  return R"({"accountId":")" + id + R"(","nickName":"Member )" + std::to_string(index) +
         R"(","avRoomUid":)" + std::to_string(kFirstUid + index) +
         R"(,"audio":1,"video":1,"screenSharing":0,"clientType":4,"status":1,)"
         R"("roleType":1,"whiteBoardInteract":0,"memberTag":"","handsUps":[]})";
}

// The meeting-information reply the server sends for `members` listed members.
std::string InfoReply(int members) {
  ov_testing::FakeMeetingReply reply = ov_testing::FakeMeetingServer::CannedReply("rovoriv/info");
  std::string ret = reply.ret_json;
  std::string added;
  for (int i = 0; i < members; ++i) added += "," + MemberJson(i);
  ret.insert(ret.size() - 2, added);
  reply.ret_json = ret;
  return ov_testing::FakeMeetingServer::EnvelopeText(reply);
}

// The best of `rounds` timings of `work`, in ms.
double Best(int rounds, const std::function<void()>& work) {
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    work();
    const double ms = MsSince(start);
    best = round == 0 ? ms : std::min(best, ms);
  }
  return best;
}

double OneParse(const std::string& body) {
  return Best(5, [&] {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    reader->parse(body.data(), body.data() + body.size(), &root, &errors);
  });
}

double KitReplyHandling(const std::string& body) {
  return Best(5, [&] {
    ovroom::GetInfoResponse reply;
    reply.parse(200, body);
    std::vector<std::shared_ptr<ovroom::IOVInRoomUserInfo>> members;
    reply.parseMembers(members);
    reply.parseRovoriv(std::make_shared<ovroom::RovorivInfo>());
  });
}

// One anonymous join of a meeting of `members` members: joinRoom to "connected", less the
// server's time to build its meeting-information reply; negative when it failed.
double JoinOnce(int members) {
  ov_testing::FakeMeetingServer server;
  ov_testing::TempDir data;
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  for (int i = 0; i < members; ++i) server.AddMember(MemberJson(i));
  ovroom::OVConvenaOptions options;
  options.appKey = "app-1";
  options.dataDirectory = data.Child("data");
  options.customHost = server.BaseUrl();
  ovroom::IOVConvena* kit = ovroom::createOVConvena();
  double ms = -1;
  auto* room = kit->initialize(options)
                   ? static_cast<ovroom::RovorivService*>(kit->getRoomService())
                   : nullptr;
  convena_bench::LifeCycleWaiter life;
  if (room) {
    room->setLifeCycleListener(&life);
    ovroom::JoinParams params;
    params.roomId = "1000000001";
    params.nickName = "bench";
    const Clock::time_point start = Clock::now();
    const auto server_before = server.MeetingInfoTime();
    Clock::time_point connected;
    if (room->joinRoom(params, ovroom::JoinOptions(), nullptr) == 0 &&
        life.Wait("connected", &connected)) {
      const auto server_build = server.MeetingInfoTime() - server_before;
      ms = std::chrono::duration<double, std::milli>(connected - start - server_build).count();
    }
    room->leaveCurrentRoom(false);
    if (!life.Wait("ended")) ms = -1;
    room->removeLifeCycleListener(&life);
  }
  ovroom::destroyOVConvena();
  unsetenv("VOK_STANDIN_URL");
  return ms;
}

struct Figures {
  double join_ms = 0;
  double handling_ms = 0;
  double parse_ms = 0;
};

bool Measure(int members, Figures* figures) {
  for (int round = 0; round < kRounds; ++round) {
    const double ms = JoinOnce(members);
    if (ms < 0) return false;
    figures->join_ms = round == 0 ? ms : std::min(figures->join_ms, ms);
  }
  const std::string body = InfoReply(members);
  figures->parse_ms = OneParse(body);
  figures->handling_ms = KitReplyHandling(body);
  return true;
}

void Row(const char* what, int members, double ours, double parse, const char* goal) {
  ov_bench::Row row;
  row.measured = std::string(what) + ", " + std::to_string(members) + " members (ms)";
  row.unit = ov_bench::Unit::kCost;
  row.ours = ours;
  row.peer = "one parse of the reply";
  row.peer_value = parse;
  row.ratio = ours / parse;
  row.goal = goal;
  ov_bench::PrintRow("convena_large_join_bench", row);
}

}  // namespace

int main() {
  const ov_bench::ThrowAwayMachineFolders machine_folders;
  for (int members : {1000, 10000}) {
    Figures figures;
    if (!Measure(members, &figures)) {
      std::fprintf(stderr, "large_join_bench: a join of %d members failed\n", members);
      return 1;
    }
    Row("anonymous join to connected", members, figures.join_ms, figures.parse_ms,
        members == 10000 ? "ratio <= 2" : "");
    Row("meeting-information reply handling", members, figures.handling_ms, figures.parse_ms, "");
  }
  return 0;
}
