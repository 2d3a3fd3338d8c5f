// anytomag: converts the pictures people have (PNG, JPEG, GIF, WebP, TIFF,
// today's bitmaps and icons) to MAG files through tulve, many at once.
#include <malloc.h>

#include <csignal>
#include <cstdio>

#include "batch.h"
#include "options.h"
#include "picture.h"

int main(int argc, char** argv) {
    // libvips takes and frees buffers of a few MiB for every picture; kept in
    // the heap instead of mapped and unmapped each time, they cost no page
    // faults on the next picture.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    anytomag::settings s;
    if (const int status = anytomag::parse_command_line(argc, argv, s); status >= 0) return status;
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
