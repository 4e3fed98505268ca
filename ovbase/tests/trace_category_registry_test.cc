/*
 * Checks that category names map to fixed slots in one array of state bytes, so subtracting two
 * returned pointers gives a distance in slots. The tests cover built-in and newly registered
 * names, the hash made from the process id, and what happens when the slots run out.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/trace_event/trace_log.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

TEST(TraceCategoryRegistryTest, BuiltInSlotsAndRegistration) {
  const unsigned char* toplevel = TraceLog::GetCategoryGroupEnabled("toplevel");
  EXPECT_STREQ("toplevel", TraceLog::GetCategoryGroupName(toplevel));
  EXPECT_EQ(0, *toplevel);
  const unsigned char* metadata = TraceLog::GetCategoryGroupEnabled("__metadata");
  EXPECT_EQ(toplevel + TraceLog::kCategoryMetadata, metadata);

  std::string name = "registry-test.category";
  const unsigned char* registered = TraceLog::GetCategoryGroupEnabled(name.c_str());
  // A lower bound, because other code in the process may have registered categories first.
  EXPECT_GE(registered - toplevel, TraceLog::kFirstRegisteredCategory);
  std::string same_text_elsewhere = "registry-test.category";
  EXPECT_EQ(registered, TraceLog::GetCategoryGroupEnabled(same_text_elsewhere.c_str()));
  // The registry must hold its own copy of the text, or the slot's name would change too.
  name.assign("changed");
  EXPECT_STREQ("registry-test.category", TraceLog::GetCategoryGroupName(registered));
}

TEST(TraceCategoryRegistryTest, ProcessIdHash) {
  TraceLog* trace_log = TraceLog::GetInstance();
  int32_t real = trace_log->process_id();
  trace_log->SetProcessIdForTesting(1234);
  EXPECT_EQ(12639509913044379829ull, trace_log->process_id_hash());
  // Id 0 mangles to the hash itself.
  EXPECT_EQ(12639509913044379829ull, trace_log->MangleEventId(0));
  // The log is shared by the whole process, so later tests need the real id back.
  trace_log->SetProcessIdForTesting(real);
}

// The registry keeps its slots for the life of the process, so it is filled in a child.
TEST(TraceCategoryRegistryDeathTest, NamesBeyondTheLastSlotShareTheExhaustedSlot) {
  EXPECT_EXIT(
      {
        const unsigned char* base = TraceLog::GetCategoryGroupEnabled("toplevel");
        const unsigned char* first = TraceLog::GetCategoryGroupEnabled("exhaust-0");
        int first_slot = static_cast<int>(first - base);
        int free_slots = TraceLog::kMaxCategoryGroups - first_slot;
        for (int i = 1; i < free_slots; ++i) {
          // This string dies on each pass, so the slots depend on the registry's copy. If the
          // first slot were 10 of 200, i would run from 1 to 189.
          std::string name = "exhaust-" + std::to_string(i);
          // Exit codes tell the parent which check failed.
          if (TraceLog::GetCategoryGroupEnabled(name.c_str()) - base != first_slot + i) _exit(2);
        }
        const unsigned char* over = TraceLog::GetCategoryGroupEnabled("one-too-many");
        if (over - base != TraceLog::kCategoryCategoriesExhausted) _exit(3);
        if (std::string(TraceLog::GetCategoryGroupName(over)) !=
            "tracing categories exhausted; must increase MAX_CATEGORY_GROUPS") {
          _exit(4);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trace_event
}  // namespace base
