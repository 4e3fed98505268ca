// Movable memory blocks: a handle names a byte block of the exact size asked for. Handles are
// checked against the live blocks, so a stale or foreign handle fails instead of being used.
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "winshim/windows.h"

namespace {

struct Block {
  std::vector<unsigned char> bytes;
  int locks = 0;
};

std::mutex g_blocks_mutex;
std::unordered_map<HGLOBAL, std::unique_ptr<Block>>& Blocks() {
  static auto* blocks = new std::unordered_map<HGLOBAL, std::unique_ptr<Block>>();
  return *blocks;
}

// Under g_blocks_mutex.
Block* Find(HGLOBAL memory) {
  auto it = Blocks().find(memory);
  return it == Blocks().end() ? nullptr : it->second.get();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
  auto block = std::make_unique<Block>();
  // Zero-filled always: a block never shows stale bytes.
  block->bytes.assign(bytes, 0);
  HGLOBAL handle = block.get();
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  Blocks().emplace(handle, std::move(block));
  return handle;
}

void* GlobalLock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  Block* block = Find(memory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++block->locks;
  // A zero-sized block still locks to a valid (empty) address.
  return block->bytes.empty() ? static_cast<void*>(block) : block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  Block* block = Find(memory);
  if (!block || block->locks == 0) return FALSE;
  return --block->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  Block* block = Find(memory);
  return block ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  if (Blocks().erase(memory) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  return nullptr;
}
