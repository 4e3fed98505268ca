/*
 * Keeps one optional record per thread; setting it again overwrites the same object, so a pointer
 * from GetThreadLocalInfo stays valid until the thread clears the record or exits.
 */
#include "ov_base/thread_local_info.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace ov_base {
namespace {
thread_local std::unique_ptr<ThreadLocalInfo> g_thread_local_info;
}  // namespace

ThreadLocalInfo* GetThreadLocalInfo() { return g_thread_local_info.get(); }

void SetThreadLocalInfo(const ThreadLocalInfo& info) {
  if (!g_thread_local_info) g_thread_local_info = std::make_unique<ThreadLocalInfo>();
  *g_thread_local_info = info;
}

void ClearThreadLocalInfo() { g_thread_local_info.reset(); }

int CurrentOsThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

}  // namespace ov_base
