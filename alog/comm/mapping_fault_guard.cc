#include "mapping_fault_guard.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace alog_internal {
namespace {

// One open appender guards one range; a few slots leave room for a range being replaced.
constexpr int kGuardSlots = 4;

struct GuardSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<size_t> length{0};
  std::atomic<std::atomic<bool>*> faulted{nullptr};
};

GuardSlot g_slots[kGuardSlots];
std::mutex g_install_mutex;  // guards the two below and the slots' assignment
int g_guarded = 0;
struct sigaction g_previous_action;

// Hands a signal that is not ours to whoever handled SIGBUS before. A default or ignored action is
// put back: a faulting access then raises the signal again and ends the process as it would have,
// and a signal that a program sent is raised again under the default action.
void PassOn(int signal, siginfo_t* info, void* context, bool fault) {
  const struct sigaction& previous = g_previous_action;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  sigaction(SIGBUS, &previous, nullptr);
  if (!fault && previous.sa_handler == SIG_DFL) raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  // Only a fault the kernel raised names an address; a signal sent by a program does not.
  const bool fault = info && info->si_code > 0;
  const uintptr_t address = fault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  for (GuardSlot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const size_t length = slot.length.load(std::memory_order_acquire);
    if (begin == 0 || !fault || address < begin || address - begin >= length) continue;
    // mmap is a plain system call here: safe in a handler of a synchronous fault.
    void* replaced = mmap(reinterpret_cast<void*>(begin), length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (replaced == MAP_FAILED) break;
    if (std::atomic<bool>* faulted = slot.faulted.load(std::memory_order_acquire)) {
      faulted->store(true, std::memory_order_release);
    }
    return;  // the access is retried, now on anonymous memory
  }
  PassOn(signal, info, context, fault);
}

bool InstallLocked() {
  struct sigaction action {};
  action.sa_sigaction = &OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &g_previous_action) == 0;
}

// Puts the earlier handler back unless someone replaced ours since.
void UninstallLocked() {
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &OnBusError) {
    sigaction(SIGBUS, &g_previous_action, nullptr);
  }
}

// A library unloaded with a range still guarded must not leave its handler behind.
struct UninstallAtExit {
  ~UninstallAtExit() {
    std::lock_guard<std::mutex> lock(g_install_mutex);
    if (g_guarded > 0) UninstallLocked();
    g_guarded = 0;
  }
} g_uninstall_at_exit;

}  // namespace

bool GuardMapping(void* begin, size_t length, std::atomic<bool>* faulted) {
  if (!begin || length == 0 || !faulted) return false;
  std::lock_guard<std::mutex> lock(g_install_mutex);
  for (GuardSlot& slot : g_slots) {
    if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
    if (g_guarded == 0 && !InstallLocked()) return false;
    ++g_guarded;
    slot.faulted.store(faulted, std::memory_order_release);
    slot.length.store(length, std::memory_order_release);
    slot.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
    return true;
  }
  return false;
}

void UnguardMapping(void* begin) {
  if (!begin) return;
  std::lock_guard<std::mutex> lock(g_install_mutex);
  for (GuardSlot& slot : g_slots) {
    if (slot.begin.load(std::memory_order_relaxed) != reinterpret_cast<uintptr_t>(begin)) continue;
    slot.begin.store(0, std::memory_order_release);
    slot.length.store(0, std::memory_order_release);
    slot.faulted.store(nullptr, std::memory_order_release);
    if (--g_guarded == 0) UninstallLocked();
    return;
  }
}

}  // namespace alog_internal
