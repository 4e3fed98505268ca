// The engine writes device texts into buffers of kMaxDeviceIdLength bytes; one it fills without an
// end is never taken cut.
#include "controllers/device_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ovroom {
namespace {

// Writes each id and name byte for byte, as an engine that ends no text would.
class RawCollection : public ovrtc::IDeviceCollection {
 public:
  explicit RawCollection(std::vector<std::pair<std::string, std::string>> devices)
      : devices_(std::move(devices)) {}
  uint16_t getCount() override { return static_cast<uint16_t>(devices_.size()); }
  int getDevice(uint16_t index, char device_id[ovrtc::kMaxDeviceIdLength],
                char device_name[ovrtc::kMaxDeviceIdLength]) override {
    Write(devices_[index].first, device_id);
    Write(devices_[index].second, device_name);
    return 0;
  }
  int getDeviceInfo(uint16_t, int* type, bool*, bool*) override {
    *type = 1;
    return 0;
  }
  // Only notes the call: the test keeps the collection on its stack and reads the flag after
  // ReadDeviceList has returned.
  void release() override { released = true; }
  // Copies the text's zero byte only when it fits: kMaxDeviceIdLength - 1 characters and the zero
  // byte fill the buffer exactly, while a text of kMaxDeviceIdLength characters goes in without
  // one. Nothing is written past the buffer.
  static void Write(const std::string& text, char* buffer) {
    std::memcpy(buffer, text.c_str(), std::min(text.size() + 1, ovrtc::kMaxDeviceIdLength));
  }
  bool released = false;

 private:
  std::vector<std::pair<std::string, std::string>> devices_;
};

// One unended text, be it the id or the name, drops the whole device and not just that text. The
// devices around it stay in their order, so of these four the first and the last come back.
TEST(DeviceListTest, ATextThatFillsItsBufferWithoutAnEndLeavesTheDeviceOut) {
  const std::string longest(ovrtc::kMaxDeviceIdLength - 1, 'i');
  const std::string unended(ovrtc::kMaxDeviceIdLength, 'u');
  RawCollection list({{longest, "whole"},
                      {unended, "cut id"},
                      {"cut-name", unended},
                      {"short", std::string(ovrtc::kMaxDeviceIdLength - 1, 'n')}});
  const std::list<OVDeviceInfo> devices = ReadDeviceList(&list, DeviceListKind::kCapture);
  EXPECT_TRUE(list.released);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices.front().devicePath, longest);
  EXPECT_EQ(devices.front().deviceName, "whole");
  EXPECT_EQ(devices.back().devicePath, "short");
  EXPECT_EQ(devices.back().deviceName, std::string(ovrtc::kMaxDeviceIdLength - 1, 'n'));
}

// In both failing cases the path keeps the "before" it held. The engine's own error code is passed
// on as it is, while a buffer without an end turns the engine's 0 into kErrFailed.
TEST(DeviceListTest, TheCurrentDeviceIdIsTakenWholeOrRefused) {
  struct Case {
    const char* name;
    int code;
    std::string written;
    int expected;
    std::string path;
  };
  const std::string longest(ovrtc::kMaxDeviceIdLength - 1, 'i');
  const Case cases[] = {
      {"at the limit", 0, longest, 0, longest},
      {"one past it: no end in the buffer", 0, std::string(ovrtc::kMaxDeviceIdLength, 'u'),
       ovrtc::kErrFailed, "before"},
      {"the engine's own failure", ovrtc::kErrNotInitialized, "x", ovrtc::kErrNotInitialized,
       "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char id[ovrtc::kMaxDeviceIdLength];
    RawCollection::Write(c.written, id);
    std::string path = "before";
    EXPECT_EQ(TakeCurrentDeviceId(c.code, id, &path), c.expected);
    EXPECT_EQ(path, c.path);
  }
}

}  // namespace
}  // namespace ovroom
