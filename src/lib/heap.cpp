#include "lib/heap.h"

#include <malloc.h>

namespace vesko {

namespace {
// glibc's own starting threshold, kept fixed.
constexpr int kLargeBlockBytes = 128 * 1024;
}  // namespace

void map_large_blocks_apart() { mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes); }

void give_back_free_memory() { malloc_trim(0); }

}  // namespace vesko
