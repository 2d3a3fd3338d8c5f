// Memory: zero-filled blocks from the C library, and the test hook that makes
// a request fail.
#include <cstdlib>

#include "platform/platform.h"

namespace platform {
namespace {
long fail_after = -1;
}  // namespace

void* zalloc(std::size_t n) {
    if (fail_after == 0) { fail_after = -1; return nullptr; }
    if (fail_after > 0) --fail_after;
    return std::calloc(n, 1);
}

void release(void* p) { std::free(p); }

void fail_allocation_after(long n) { fail_after = n; }

}  // namespace platform
