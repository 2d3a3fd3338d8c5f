// Memory: zero-filled blocks from the system's layer (os.h), and the test
// hook that makes a request fail.
#include "platform/os.h"
#include "platform/platform.h"

namespace platform {
namespace {
long fail_after = -1;
}  // namespace

void* zalloc(std::size_t n) {
    if (fail_after == 0) { fail_after = -1; return nullptr; }
    if (fail_after > 0) --fail_after;
    return os::zalloc(n);
}

void release(void* p) { os::release(p); }

void fail_allocation_after(long n) { fail_after = n; }

}  // namespace platform
