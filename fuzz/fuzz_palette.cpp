// The palette file reader (/Pname) and the reductions with the palettes it
// gives: the input is the palette file; the picture is a small fixed bitmap.
// An input of odd length runs with /8, so both palettes of the file are used.
#include "common.h"
#include "pict.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::init(argc, argv);
    fuzz::put_file("pict.bmp", fuzz::small_picture());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::put_file("pal.txt", data, size);
    std::vector<std::string> args = {"pict.bmp", "out.mag", "/Ppal.txt"};
    if (size % 2) args.push_back("/8");
    fuzz::check_outcome(fuzz::run(args), "out.mag");
    return 0;
}
