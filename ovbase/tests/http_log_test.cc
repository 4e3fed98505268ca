#include "net/http/http_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/at_exit.h"
#include "extension/at_exit_manager.h"
#include "logfile/log_file.h"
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

// The writer and number of a whole "line <writer> <number>" log line with its time header, or
// false.
bool ParseNumberedLine(const std::string& line, int* writer, long* number) {
  const size_t header_end = line.find(']');
  if (line.rfind("[", 0) != 0 || header_end == std::string::npos) return false;
  int consumed = -1;
  const std::string content = line.substr(header_end + 1);
  return std::sscanf(content.c_str(), "line %d %ld%n", writer, number, &consumed) == 2 &&
         consumed == static_cast<int>(content.size());
}

// Splits a log file at its line ends; every piece must be a whole numbered line or a replay
// banner, but the first piece of a file that reached its maximum size: the file then kept its newer
// half, and that cut may fall inside a line. Adds each line to `seen`, failing on a repeat or on a
// writer's lines out of order.
void CollectLines(const std::string& path, std::set<std::pair<int, long>>* seen) {
  const std::string text = ov_testing::FileContents(path);
  // Writes only add to a file after its cut, so a file that was cut is at least half the maximum.
  const bool may_start_inside_a_line = text.size() >= LogFile::kDefaultMaxFileSize / 2;
  std::map<int, long> last;
  size_t start = 0;
  while (start < text.size()) {
    const bool first_piece = start == 0;
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    start = end + 2;
    if (piece.empty() || piece.find("load from mmap file") != std::string::npos) continue;
    int writer = 0;
    long number = 0;
    if (!ParseNumberedLine(piece, &writer, &number)) {
      if (first_piece && may_start_inside_a_line) continue;
      FAIL() << path << ": " << piece;
    }
    EXPECT_TRUE(seen->insert({writer, number}).second) << "twice: " << piece;
    auto previous = last.find(writer);
    if (previous != last.end()) {
      EXPECT_LT(previous->second, number) << path << ": " << piece;
    }
    last[writer] = number;
  }
}

// Each round gives the fresh log object a file of its own and tears it down while four threads
// write. A line goes whole to the object it took, or is dropped by a fresh one that has no file
// yet; none is torn, doubled or lost from the buffer file its object left behind. Once the object
// made after the last teardown takes lines, each writer puts a fixed number into it and stops, so
// every one of those is in its file however the writers were scheduled.
TEST_F(HttpLogFileTest, LinesFromManyThreadsSurviveRepeatedTeardowns) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 50;
  constexpr long kLinesIntoTheLast = 1000;  // several drains of the buffer
  auto round_path = [this](int round) {
    return dir_.Child("http-" + std::to_string(round) + ".log");
  };
  // Set once the object made after the last teardown exists; it stays until the writers are done.
  std::atomic<bool> last_made{false};
  std::vector<long> first_into_the_last(kWriters);
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&last_made, &first_into_the_last, t] {
      long i = 0;
      while (!last_made) NET_HTTP_LOG(LV_ERR, "line {0} {1}") << t << i++;
      // Every line after the level is seen goes to the last object.
      while (HttpLogImpl::PeekInstance()->GetLevel() < LV_ERR) {
        NET_HTTP_LOG(LV_ERR, "line {0} {1}") << t << i++;
      }
      first_into_the_last[t] = i;
      for (const long end = i + kLinesIntoTheLast; i < end; ++i) {
        NET_HTTP_LOG(LV_ERR, "line {0} {1}") << t << i;
      }
    });
  }
  int rounds_opened = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto log = HttpLogImpl::GetInstance();
    if (log->Init(round_path(round), 0, 0)) ++rounds_opened;
    log->SetLevel(LV_PRO);
    log.reset();
    HttpLogImpl::ResetInstance();
  }
  const std::string last_path = dir_.Child("http-last.log");
  auto last = HttpLogImpl::GetInstance();
  const bool last_opened = last->Init(last_path, 0, 0);
  // Made known before it takes lines, so no writer adds lines to it beyond its count.
  last_made = true;
  last->SetLevel(LV_PRO);
  for (auto& writer : writers) writer.join();
  last->Close();
  last.reset();
  HttpLogImpl::ResetInstance();

  EXPECT_EQ(rounds_opened, kRounds);
  ASSERT_TRUE(last_opened);
  std::set<std::pair<int, long>> seen;
  for (int round = 0; round < kRounds; ++round) {
    // What a torn-down object left staged in its buffer file comes back at the next opening.
    LogFile replay;
    ASSERT_TRUE(replay.Init(round_path(round), 0, 0));
    replay.Close();
    CollectLines(round_path(round), &seen);
  }
  std::set<std::pair<int, long>> in_the_last;
  CollectLines(last_path, &in_the_last);
  for (const auto& line : in_the_last) {
    EXPECT_TRUE(seen.insert(line).second)
        << "also in a round's file: line " << line.first << " " << line.second;
  }
  for (const auto& line : seen) {
    EXPECT_GE(line.first, 0);
    EXPECT_LT(line.first, kWriters);
  }
  for (int t = 0; t < kWriters; ++t) {
    long missing = 0;
    for (long i = first_into_the_last[t]; i < first_into_the_last[t] + kLinesIntoTheLast; ++i) {
      missing += in_the_last.count({t, i}) == 0 ? 1 : 0;
    }
    EXPECT_EQ(missing, 0) << "writer " << t << " from line " << first_into_the_last[t];
  }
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
