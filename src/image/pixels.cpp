#include <cstdlib>
#include <new>
#include <sys/mman.h>

#include "image/image.h"

namespace pelvaro::image {

namespace {
constexpr size_t kHuge = size_t(2) << 20;
}

void* allocate_pixels(size_t bytes) {
  if (bytes >= 2 * kHuge) {
    size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    return p;
  }
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void free_pixels(void* p) noexcept { std::free(p); }

}  // namespace pelvaro::image
