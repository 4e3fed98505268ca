#include "kit_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace ovroom {
namespace {

using kit_log_internal::MakeSourceName;

TEST(KitLogTest, SourceNameIsThePathBelowConvenaWithoutTheExtension) {
  EXPECT_STREQ("src/services/auth_service",
               MakeSourceName("/work/main/convena/src/services/auth_service.cc").text);
  EXPECT_STREQ("src/controllers/engine_device_manager",
               MakeSourceName("convena/src/controllers/engine_device_manager.cc").text);
  // The last "convena/" folder counts; a folder merely ending in "convena" does not.
  EXPECT_STREQ("src/device/named_mutex",
               MakeSourceName("/home/convena/ov/convena/src/device/named_mutex.cc").text);
  EXPECT_STREQ("/home/myconvena/src/a", MakeSourceName("/home/myconvena/src/a.cc").text);
  // Only the last component's extension goes.
  EXPECT_STREQ("src/v1.2/reader", MakeSourceName("/r/convena/src/v1.2/reader.cc").text);
  EXPECT_STREQ("src/v1.2/reader", MakeSourceName("/r/convena/src/v1.2/reader").text);
}

TEST(KitLogTest, LineNamesModuleAndSourceFile) {
  ov_testing::TempDir folder;
  ALogStream* log = ALogStream::CreateInstance(folder.path(), "convena", ALOG_LEVEL_INFO);
  log->SetStripFilePath(false);  // a kit opened earlier in this process may have left it on
  KIT_LOG(ALOG_LEVEL_INFO) << "kit log probe" << ALOGEnd();
  ALogStream::ReleaseInstance();

  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    std::string contents;
    if (entry.path().extension() == ".log" &&
        ov_testing::ReadFile(entry.path().string(), &contents))
      text += contents;
  }
  EXPECT_NE(std::string::npos, text.find("[I][convena][tests/kit_log_test:")) << text;
  EXPECT_NE(std::string::npos, text.find("kit log probe")) << text;
}

}  // namespace
}  // namespace ovroom
