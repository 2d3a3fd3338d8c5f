// anytomag: converts the pictures people have (PNG, JPEG, GIF, WebP, TIFF,
// today's bitmaps and icons) to MAG files through tulve, many at once.
#include <fcntl.h>
#include <malloc.h>

#include <cerrno>
#include <csignal>

#include "batch.h"
#include "console.h"
#include "options.h"

int main(int argc, char** argv) {
    // A standard descriptor the caller closed (0<&-, >&-) would be taken by
    // the next file opened, and the console's lines written into it: each
    // is held by /dev/null instead, and lines lost are reported.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return 1;
        if (fd == 1) anytomag::console::output_closed();
    }
    anytomag::settings s;
    if (const int status = anytomag::parse_command_line(argc, argv, s); status >= 0) return status;
    // A thread that allocates would get a heap of its own, keeping what
    // libvips freed in it; one heap per worker process (one conversion at a
    // time) keeps the memory of a long batch at that of one picture.
    mallopt(M_ARENA_MAX, 1);
    // A closed pipe on standard output (anytomag ... | head) must not kill
    // the batch halfway, leaving private folders behind.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, reported
    // and cleaned up like any other write error, instead of ending a worker
    // with its temporary files and private folder left behind. tulve
    // inherits the ignored signal and reports its own write error.
    std::signal(SIGXFSZ, SIG_IGN);
    // An ignored SIGCHLD, which a caller can leave to its children, would
    // have the workers and tulve reaped unseen, their exit statuses lost.
    std::signal(SIGCHLD, SIG_DFL);
    return anytomag::run_batch(s);
}
