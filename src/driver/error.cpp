// The fatal-error exit and the direct exit of the early steps.
#include "driver/driver.h"

#include "readers/readers.h"

namespace driver {

namespace {

void release_memo() {
    platform::release(memo);
    memo = nullptr;
}

}  // namespace

// The name goes first, while the file is still open and locked: a run that
// shares the scratch directory can then never lock this file in between and
// lose its name under it. A handle that is not open names nothing this run
// created.
void close_and_delete(platform::handle& h, const char* path) {
    if (h == platform::no_handle) return;
    platform::remove(path);
    platform::close(h);
    h = platform::no_handle;
}

// level_silent ends an attribute-only run without a message. Otherwise the
// level tells how far the buffer requests have come, so that exactly the
// buffers that exist are released. Results of releasing, closing and deleting are not checked:
// the run ends with status 1 in every case.
void error(int16_t level, const char* msg) {
    if (level != level_silent) {
        platform::print(msg);
        platform::print("\n");
    }
    readers::release(level);
    release_memo();
    close_and_delete(fd_flb, name_flb);
    close_and_delete(fd_pix, name_pix);
    close_and_delete(fd_rgb, name_rgb);
    platform::drop_destination(fd_d, name_mag);
    fd_d = platform::no_handle;
    if (fd_s != platform::no_handle) {
        platform::close(fd_s);
        fd_s = platform::no_handle;
    }
    platform::exit_process(1);
}

void leave(int status) {
    release_memo();
    platform::exit_process(status);
}

}  // namespace driver
