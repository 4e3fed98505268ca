// The recording state controller reads the meeting record's attendee-recording flag at every
// call.
#include <gtest/gtest.h>

#include <string>

#include "controller_test_support.h"
#include "iov_in_room_record_controller.h"

namespace ovroom {
namespace {

class RecordControllerTest : public ControllerKitTest {};

TEST_F(RecordControllerTest, FollowsTheMeetingRecordAndNamesWhatIsMissing) {
  IOVInRoomRecordController* record = room_->getRecordController();
  ASSERT_NE(nullptr, record);
  EXPECT_FALSE(record->isRecording());  // no meeting yet
  server_.PatchMeeting(R"({"settings":{"allowSelfAudioOn":true,"attendeeRecordOn":true}})");
  Enter();
  EXPECT_TRUE(record->isRecording());
  room_->leaveCurrentRoom(false);
  ASSERT_TRUE(WaitUntil([&] { return room_->status() == kRovorivIdle; }));
  EXPECT_FALSE(record->isRecording());
  const std::string logs = KitLogs();
  EXPECT_NE(std::string::npos, logs.find("RovorivInfo is null.")) << logs;
}

}  // namespace
}  // namespace ovroom
