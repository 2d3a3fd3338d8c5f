// anytomag: converts the pictures people have (PNG, JPEG, GIF, WebP, TIFF,
// today's bitmaps and icons) to MAG files through tulve, many at once.
#include <malloc.h>

#include <csignal>
#include <cstdio>

#include "batch.h"
#include "options.h"
#include "picture.h"

int main(int argc, char** argv) {
    anytomag::settings s;
    if (const int status = anytomag::parse_command_line(argc, argv, s); status >= 0) return status;
    // Every thread that allocates would get a heap of its own, each keeping
    // what libvips freed in it; one heap per conversion keeps the memory of
    // a long batch at that of one picture (before libvips starts threads).
    mallopt(M_ARENA_MAX, static_cast<int>(s.jobs));
    // A closed pipe on standard output (anytomag ... | head) must not kill
    // the batch halfway, leaving private folders behind.
    std::signal(SIGPIPE, SIG_IGN);
    anytomag::block_stop_signals();
    if (!anytomag::start_vips(argv[0])) {
        std::fprintf(stderr, "anytomag: libvips cannot start\n");
        return 1;
    }
    return anytomag::run_batch(s);
}
