#include "net/http/http_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "extension/at_exit_manager.h"
#include "testing/temp_dir.h"

namespace obase {
namespace {

class CapturingWriter : public ITQlogWriter {
 public:
  void write(int level, const std::string& text) override {
    levels.push_back(level);
    lines.push_back(text);
  }
  std::vector<int> levels;
  std::vector<std::string> lines;
};

// The line's text after its "[time pid-tid]" header.
std::string Content(const std::string& line) {
  const size_t end = line.find(']');
  return end == std::string::npos ? line : line.substr(end + 1);
}

TEST(HttpLogLineTest, PlaceholdersAreFilledInOrder) {
  struct Case {
    std::string format;
    std::string expected;
  };
  const Case cases[] = {
      {"[net][http] Write file error {0}", "[net][http] Write file error http://a/b\r\n"},
      {"[net][[http] Open local file (Range) failed, %s",
       "[net][[http] Open local file (Range) failed, %s\r\n"},
      {"no placeholder", "no placeholder\r\n"},
  };
  for (const Case& c : cases) {
    CapturingWriter writer;
    {
      HttpLogHelper(__FILE__, __LINE__, &writer).SetLevel(LV_ERR).SetFormat(c.format)
          << "http://a/b";
    }
    ASSERT_EQ(writer.lines.size(), 1u);
    EXPECT_EQ(Content(writer.lines[0]), c.expected) << c.format;
    EXPECT_EQ(writer.levels[0], LV_ERR);
  }
}

TEST(HttpLogLineTest, ArgumentsOfEachKindBecomeText) {
  CapturingWriter writer;
  {
    HttpLogHelper(__FILE__, __LINE__, &writer)
            .SetFormat("id {0} ok {1} neg {2} unsigned {3} at 0x{4} {5}")
        << 4294967294u << true << -12 << static_cast<uint64_t>(7)
        << reinterpret_cast<const void*>(static_cast<intptr_t>(-16)) << std::string("end");
  }
  ASSERT_EQ(writer.lines.size(), 1u);
  EXPECT_EQ(Content(writer.lines[0]), "id 4294967294 ok true neg -12 unsigned 7 at 0x-16 end\r\n");
  EXPECT_EQ(writer.levels[0], LV_PRO);  // the default level
}

TEST(HttpLogLineTest, LineCarriesLocalTimeProcessAndThread) {
  CapturingWriter writer;
  { HttpLogHelper(__FILE__, __LINE__, &writer).SetFormat("[net][http] AddSession ID {0}") << 5; }
  ASSERT_EQ(writer.lines.size(), 1u);
  const std::regex shape(
      R"(^\[\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (\d+)-(\d+)\]\[net\]\[http\] AddSession ID 5\r\n$)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(writer.lines[0], match, shape)) << writer.lines[0];
  EXPECT_EQ(match[1].str(), std::to_string(::getpid()));
  EXPECT_EQ(match[2].str(), std::to_string(::gettid()));
}

class HttpLogFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (auto log = HttpLogImpl::PeekInstance()) log->Close();
    HttpLogImpl::ResetInstance();
  }
  ov_testing::TempDir dir_;
  std::string path_ = dir_.Child("http.log");
};

TEST_F(HttpLogFileTest, ClosedOrSilentLogDropsEveryLine) {
  NET_HTTP_LOG(LV_ERR, "dropped: no path, threshold 0");
  auto log = HttpLogImpl::GetInstance();
  EXPECT_EQ(log->GetLevel(), 0);
  EXPECT_EQ(log->GetLogFilePath(), "");
  ASSERT_TRUE(log->Init(path_, 0, 0));
  EXPECT_EQ(log->GetLogFilePath(), path_);
  NET_HTTP_LOG(LV_ERR, "dropped: threshold 0");
  log->Flush();
  EXPECT_EQ(ov_testing::FileContents(path_), "");
}

TEST_F(HttpLogFileTest, LinesAboveTheThresholdAreDroppedTheRestStaged) {
  auto log = HttpLogImpl::GetInstance();
  ASSERT_TRUE(log->Init(path_, 0, 0));
  log->SetLevel(LV_APP);
  NET_HTTP_LOG(LV_PRO, "too detailed {0}") << 1;
  NET_HTTP_LOG(LV_APP, "kept {0}") << 2;
  NET_HTTP_LOG(LV_ERR, "kept {0}") << 3;
  // Staged in the mapped buffer, not yet in the file.
  EXPECT_EQ(ov_testing::FileContents(path_), "");
  EXPECT_NE(ov_testing::FileContents(path_ + ".vok_mmap").find("kept 2\r\n"), std::string::npos);
  EXPECT_TRUE(log->Flush());
  const std::string written = ov_testing::FileContents(path_);
  EXPECT_EQ(written.find("too detailed"), std::string::npos);
  const size_t second = written.find("]kept 2\r\n");
  const size_t third = written.find("]kept 3\r\n");
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(third, std::string::npos);
  EXPECT_LT(second, third);
}

TEST_F(HttpLogFileTest, AFileAtTheDefaultCapKeepsWhatLayBeyondItsFirstHalf) {
  std::string old_content(8388608, '\0');
  for (size_t i = 0; i < old_content.size(); ++i) old_content[i] = static_cast<char>('a' + i % 23);
  ASSERT_TRUE(ov_testing::WriteFile(path_, old_content));
  auto log = HttpLogImpl::GetInstance();
  ASSERT_TRUE(log->Init(path_, 0, 0));
  log->SetLevel(LV_ERR);
  NET_HTTP_LOG(LV_ERR, "newest");
  EXPECT_TRUE(log->Flush());
  const std::string kept = ov_testing::FileContents(path_);
  ASSERT_GT(kept.size(), 4194304u);
  EXPECT_EQ(kept.substr(0, 4194304), old_content.substr(4194304));
  EXPECT_EQ(kept.substr(kept.size() - 9), "]newest\r\n");
}

TEST_F(HttpLogFileTest, ALineAfterATeardownFindsAFreshClosedObject) {
  auto log = HttpLogImpl::GetInstance();
  ASSERT_TRUE(log->Init(path_, 0, 0));
  log->SetLevel(LV_PRO);
  {
    HttpLogHelper line(__FILE__, __LINE__);
    line.SetFormat("built across the teardown");
    HttpLogImpl::ResetInstance();
  }
  auto fresh = HttpLogImpl::PeekInstance();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, log);
  EXPECT_EQ(fresh->GetLogFilePath(), "");
  log->Close();
  EXPECT_EQ(ov_testing::FileContents(path_), "");
}

TEST_F(HttpLogFileTest, LinesFromManyThreadsSurviveRepeatedTeardowns) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&stop, t] {
      for (int i = 0; i < 2000 && !stop; ++i) NET_HTTP_LOG(LV_ERR, "line {0} {1}") << t << i;
    });
  }
  for (int i = 0; i < 200; ++i) {
    if (auto log = HttpLogImpl::GetInstance()) log->SetLevel(LV_PRO);
    HttpLogImpl::ResetInstance();
  }
  stop = true;
  for (auto& writer : writers) writer.join();
}

TEST_F(HttpLogFileTest, TheAtExitPassDeletesTheObjectOnlyWithALastingOwner) {
  {
    // No lasting owner: the object lives on.
    auto log = HttpLogImpl::GetInstance();
    { auto passing = GetSharedAtExitManager(); }
    EXPECT_EQ(HttpLogImpl::PeekInstance(), log);
    HttpLogImpl::ResetInstance();
  }
  std::shared_ptr<base::AtExitManager> owner = GetSharedAtExitManager();
  std::weak_ptr<internal::TQLogState> watched = HttpLogImpl::GetInstance();
  EXPECT_FALSE(watched.expired());
  owner.reset();  // the pass runs the teardown
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(HttpLogImpl::PeekInstance(), nullptr);
}

}  // namespace
}  // namespace obase
