/*
 * Drives MessagePumpForIO in two ways. Three tests use a bare pump on the test's thread: they
 * queue completions with PostCompletion and take them with WaitForIOCompletion at a timeout of 0,
 * so an empty queue ends the call instead of blocking it. The last test runs a whole thread with
 * an IO loop and posts tasks to it from outside.
 */
#include "base/message_loop/message_pump_io.h"

#include <memory>
#include <thread>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

struct RecordingHandler : MessagePumpForIO::IOHandler {
  void OnIOCompleted(MessagePumpForIO::IOContext* context, uint32_t bytes,
                     uint32_t error) override {
    calls.push_back({context, bytes, error});
  }
  struct Call {
    MessagePumpForIO::IOContext* context;
    uint32_t bytes;
    uint32_t error;
  };
  std::vector<Call> calls;
};

TEST(MessagePumpForIOTest, DeliversCompletionsToTheirHandlers) {
  MessagePumpForIO pump;
  RecordingHandler handler;
  MessagePumpForIO::IOContext context;
  context.handler = &handler;
  pump.PostCompletion(&handler, &context, 12, 0);
  EXPECT_TRUE(pump.WaitForIOCompletion(0, nullptr));
  ASSERT_EQ(1u, handler.calls.size());
  EXPECT_EQ(&context, handler.calls[0].context);
  EXPECT_EQ(12u, handler.calls[0].bytes);
  // The one completion was consumed by the first wait, so this call finds nothing and reports
  // false.
  EXPECT_FALSE(pump.WaitForIOCompletion(0, nullptr));
}

TEST(MessagePumpForIOTest, FilterKeepsOtherHandlersItemsForLater) {
  MessagePumpForIO pump;
  RecordingHandler wanted, other;
  MessagePumpForIO::IOContext other_context, wanted_context;
  other_context.handler = &other;
  wanted_context.handler = &wanted;
  pump.PostCompletion(&other, &other_context, 1, 0);
  pump.PostCompletion(&wanted, &wanted_context, 2, 5);
  // True here means that an item was taken off the queue, not that the wanted handler was called.
  // The first call keeps the item with 1 byte, and the second delivers the one with 2 bytes and
  // error 5.
  EXPECT_TRUE(pump.WaitForIOCompletion(0, &wanted));  // takes the other's item aside
  EXPECT_TRUE(other.calls.empty());
  EXPECT_TRUE(pump.WaitForIOCompletion(0, &wanted));
  ASSERT_EQ(1u, wanted.calls.size());
  EXPECT_EQ(5u, wanted.calls[0].error);
  EXPECT_TRUE(pump.WaitForIOCompletion(0, nullptr));  // the kept item
  ASSERT_EQ(1u, other.calls.size());
  EXPECT_EQ(1u, other.calls[0].bytes);
}

TEST(MessagePumpForIOTest, ContextOfVanishedHandlerIsDeleted) {
  MessagePumpForIO pump;
  RecordingHandler handler;
  auto* context = new MessagePumpForIO::IOContext;  // owned by the issuer, handler gone
  // The null handler in the context decides the outcome, even though PostCompletion is given a
  // live one. The context must come from the heap because the pump deletes it.
  context->handler = nullptr;
  pump.PostCompletion(&handler, context, 3, 0);
  EXPECT_TRUE(pump.WaitForIOCompletion(0, nullptr));
  EXPECT_TRUE(handler.calls.empty());  // and the context was freed (leak checkers see it)
}

TEST(MessagePumpForIOTest, IoLoopRunsTasksAndWakesFromOtherThreads) {
  Thread thread("io");
  Thread::Options options;
  options.message_loop_type = MessageLoop::TYPE_IO;
  ASSERT_TRUE(thread.StartWithOptions(options));
  for (int i = 0; i < 20; ++i) {
    WaitableEvent step(false, false);
    thread.task_runner()->PostTask(FROM_HERE, MakeClosure([&step] { step.Signal(); }));
    EXPECT_TRUE(step.TimedWait(TimeDelta::FromSeconds(10)));
  }
  WaitableEvent delayed(false, false);
  // Read before the post, so the task's own deadline cannot fall earlier than this one.
  TimeTicks due = TimeTicks::Now() + TimeDelta::FromMilliseconds(20);
  TimeTicks ran;
  thread.task_runner()->PostDelayedTask(FROM_HERE, MakeClosure([&] {
                                          ran = TimeTicks::Now();
                                          delayed.Signal();
                                        }),
                                        TimeDelta::FromMilliseconds(20));
  EXPECT_TRUE(delayed.TimedWait(TimeDelta::FromSeconds(10)));
  EXPECT_GE(ran, due);
  thread.Stop();
}

}  // namespace
}  // namespace base
