#include "verifier_probe.h"

#include <dlfcn.h>

#include <cerrno>

#include "base/win/scoped_handle.h"

// Holders kept reachable for the life of the process.
base::win::ScopedHandle* volatile g_kept[2];

extern "C" {

void ProbeTakeTwice(int fd) {
  g_kept[0] = new base::win::ScopedHandle(fd);
  g_kept[1] = new base::win::ScopedHandle(fd);  // a second owner of the same handle
}

void ProbeTakeTwiceAndCloseBoth(int fd) {
  base::win::ScopedHandle first(fd);
  base::win::ScopedHandle second(fd);
  first.Close();
  second.Close();
}

void ProbeHoldAndClose(int fd) {
  base::win::ScopedHandle holder(fd);
  holder.Close();
}

void ProbeSetToSameHandle(int fd) {
  base::win::ScopedHandle holder(fd);
  holder.Set(fd);
}

int ProbeSetInvalidKeepsErrno(int saved) {
  errno = saved;
  base::win::ScopedHandle holder;
  holder.Set(base::win::kInvalidHandle);
  return holder.IsValid() ? -1 : errno;
}

void* ProbeLibraryVerifier() {
  // This library's own export, looked up in this library (the host may export the same name).
  Dl_info info;
  dladdr(reinterpret_cast<void*>(&ProbeLibraryVerifier), &info);
  void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  auto own = reinterpret_cast<void* (*)()>(dlsym(self, "GetHandleVerifier"));
  dlclose(self);
  return own ? own() : nullptr;
}
}
