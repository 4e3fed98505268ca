/*
 * Checks the order, scope and ownership rules of at-exit callbacks, and the lazy instances and
 * shared manager built on them. Callbacks append short marks to one global string, so a test reads
 * the order of a pass as text. A pass runs when a manager is destroyed, which is why managers sit
 * in inner blocks or behind a shared pointer that is reset before the final check.
 */
#include "base/at_exit.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "extension/at_exit_manager.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::string g_order;

void Append(void* text) { g_order += static_cast<const char*>(text); }

// Runs inside a pass and registers another callback from there, on the thread that runs the pass.
void RegisterD(void* /*unused*/) {
  g_order += "X";
  AtExitManager::RegisterCallback(&Append, const_cast<char*>("D"));
}

class AtExitTest : public testing::Test {
 protected:
  // The string outlives each test, so marks left by an earlier one must go first.
  void SetUp() override { g_order.clear(); }
};

TEST_F(AtExitTest, RunsNewestFirst) {
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("A"));
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("B"));
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("C"));
    EXPECT_EQ("", g_order);
  }
  EXPECT_EQ("CBA", g_order);
}

TEST_F(AtExitTest, CallbackRegisteredDuringPassRunsNext) {
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("A"));
    AtExitManager::RegisterCallback(&RegisterD, nullptr);
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("C"));
  }
  // C runs first, then RegisterD adds X and puts D above the still waiting A, so D runs before A.
  EXPECT_EQ("CXDA", g_order);
}

TEST_F(AtExitTest, RegistrationWithoutManagerIsLost) {
  AtExitManager::RegisterCallback(&Append, const_cast<char*>("lost"));
  { AtExitManager manager; }
  EXPECT_EQ("", g_order);
}

TEST_F(AtExitTest, NestedManagersRunOnlyTheirOwnCallbacks) {
  {
    AtExitManager outer;
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("o1"));
    {
      AtExitManager inner;
      AtExitManager::RegisterCallback(&Append, const_cast<char*>("i"));
    }
    EXPECT_EQ("i", g_order);
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("o2"));
  }
  // The inner pass has already added "i"; the outer one then runs o2 before o1.
  EXPECT_EQ("io2o1", g_order);
}

TEST_F(AtExitTest, OtherThreadsCannotRegisterDuringPass) {
  // Declared outside the manager's block because the pass, which runs as that block ends, still
  // writes to it.
  std::atomic<bool> registered_from_thread{false};
  {
    AtExitManager manager;
    struct Teardown {
      static void Run(void* flag) {
        // The teardown waits for a thread that tries to register: it must neither block nor
        // land on the dying manager.
        std::thread worker([flag] {
          AtExitManager::RegisterCallback(&Append, const_cast<char*>("late"));
          static_cast<std::atomic<bool>*>(flag)->store(true);
        });
        worker.join();
        g_order += "T";
      }
    };
    AtExitManager::RegisterCallback(&Teardown::Run, &registered_from_thread);
  }
  EXPECT_TRUE(registered_from_thread);
  // "late" is missing, so the worker's registration was dropped rather than queued for this pass.
  EXPECT_EQ("T", g_order);
}

struct Counted {
  Counted() { ++constructed; }
  static std::atomic<int> constructed;
};
std::atomic<int> Counted::constructed{0};

TEST_F(AtExitTest, LazyInstanceIsCreatedOnceUnderRace) {
  static LazyInstanceOf<Counted> instance;
  std::vector<std::thread> threads;
  // Sized up front so that each thread writes only its own element and needs no lock.
  std::vector<Counted*> seen(8, nullptr);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = instance.Get(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, Counted::constructed.load());
  for (Counted* p : seen) EXPECT_EQ(seen[0], p);
}

TEST_F(AtExitTest, LazyInstanceCompleteRegistersDestructor) {
  static char text[] = "gone";
  {
    AtExitManager manager;
    LazyInstance::StateWord word{0};
    ASSERT_TRUE(LazyInstance::NeedsInstance(&word));
    // The first call claimed the creation. This one comes before Complete on the same thread, so
    // it has to return false without waiting, or the test would hang.
    EXPECT_FALSE(LazyInstance::NeedsInstance(&word));
    LazyInstance::Complete(&word, text, &Append);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(text), WaitForLazyInstance(&word));
    EXPECT_EQ("", g_order);
  }
  EXPECT_EQ("gone", g_order);
}

TEST_F(AtExitTest, SharedManagerIsSharedWhileHeldAndFreshAfterwards) {
  std::shared_ptr<AtExitManager> first = obase::GetSharedAtExitManager();
  EXPECT_EQ(first, obase::GetSharedAtExitManager());
  AtExitManager::RegisterCallback(&Append, const_cast<char*>("1"));
  first.reset();
  EXPECT_EQ("1", g_order);

  std::shared_ptr<AtExitManager> second = obase::GetSharedAtExitManager();
  second.reset();
  EXPECT_EQ("1", g_order);  // the fresh manager had nothing to run
}

struct Singleton {
  static void Destroy(void* self) {
    g_order += "destroyed";
    delete static_cast<Singleton*>(self);
  }
};

TEST_F(AtExitTest, SingletonWithoutLastingOwnerIsNotDestroyedDuringCreation) {
  auto* object = new Singleton;
  // A refused registration leaves the object with the caller: Destroy has not run, so the delete
  // below is the only one.
  EXPECT_FALSE(obase::RegisterWithSharedAtExitManager(&Singleton::Destroy, object));
  EXPECT_EQ("", g_order);
  delete object;
}

TEST_F(AtExitTest, SingletonTeardownRunsWhenLastingOwnerLetsGo) {
  std::shared_ptr<AtExitManager> owner = obase::GetSharedAtExitManager();
  // Once accepted, the teardown owns the object and deletes it when the last owner of the manager
  // lets go.
  EXPECT_TRUE(obase::RegisterWithSharedAtExitManager(&Singleton::Destroy, new Singleton));
  EXPECT_EQ("", g_order);
  owner.reset();
  EXPECT_EQ("destroyed", g_order);
}

}  // namespace
}  // namespace base
