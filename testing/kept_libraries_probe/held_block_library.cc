// A library that keeps one block for the process's life in a static, made at its first use and
// never freed, as a GL driver keeps its processor record: while the library is loaded the block is
// held, and once it is unloaded nothing points to it any more.
#include <cstdlib>

namespace {

void* held_block = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) void MakeHeldBlock() {
  if (!held_block) held_block = std::malloc(136);
}
