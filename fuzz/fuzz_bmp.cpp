// The bitmap reader with every decoder (1, 4, 8 and 24 bits, RLE4, RLE8;
// Windows 40/108/124-byte and OS/2 headers) and the phases after it: the
// input is the bitmap file. Its first reserved field (byte 6), which the
// reader never looks at, picks switches: bit 0 /8, bit 1 /G, bit 2 /A.
#include "common.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::put_file("in.bmp", data, size);
    std::vector<std::string> args = {"in.bmp", "out.mag"};
    const uint8_t switches = size > 6 ? data[6] : 0;
    if (switches & 1) args.push_back("/8");
    if (switches & 2) args.push_back("/G");
    if (switches & 4) args.push_back("/A");
    fuzz::check_outcome(fuzz::run(args), "out.mag");
    return 0;
}
