#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

#include "image/image.h"

namespace pelvaro::image {

namespace {

constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kPoolSlots = 8;

struct Block {
  void* p;
  size_t size;
};

// Large blocks freed while a PixelReuse scope is open, kept for the next image.
struct Pool {
  int scopes = 0;
  std::vector<Block> free;
  std::vector<Block> live;  // large blocks handed out, to know their sizes when freed
};
// One pool for the process: a block may be freed on another thread than the one that took it.
Pool pool;
std::mutex pool_mutex;

void release_all() {
  for (auto& b : pool.free) std::free(b.p);
  pool.free.clear();
}

}  // namespace

void* allocate_pixels(size_t bytes) {
  if (bytes >= kHuge / 2) {
    std::lock_guard lock(pool_mutex);
    size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    // Best fit among the kept blocks, wasting at most half of one.
    auto best = pool.free.end();
    for (auto it = pool.free.begin(); it != pool.free.end(); ++it)
      if (it->size >= rounded && it->size <= 2 * rounded && (best == pool.free.end() || it->size < best->size))
        best = it;
    if (best != pool.free.end()) {
      Block b = *best;
      pool.free.erase(best);
      pool.live.push_back(b);
      return b.p;
    }
    void* p = std::aligned_alloc(kHuge, rounded);
    if (!p) {
      release_all();
      p = std::aligned_alloc(kHuge, rounded);
      if (!p) throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    pool.live.push_back({p, rounded});
    return p;
  }
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void free_pixels(void* p) noexcept {
  std::lock_guard lock(pool_mutex);
  auto it = std::find_if(pool.live.begin(), pool.live.end(), [&](const Block& b) { return b.p == p; });
  if (it == pool.live.end()) return std::free(p);
  Block b = *it;
  pool.live.erase(it);
  if (pool.scopes > 0 && pool.free.size() < kPoolSlots) {
    try {
      pool.free.push_back(b);
      return;
    } catch (...) {
    }
  }
  std::free(b.p);
}

PixelReuse::PixelReuse() {
  std::lock_guard lock(pool_mutex);
  ++pool.scopes;
}
PixelReuse::~PixelReuse() {
  std::lock_guard lock(pool_mutex);
  if (--pool.scopes == 0) release_all();
}

}  // namespace pelvaro::image
