// The memo file reader (/Mname) and the comment it puts into the MAG file:
// the input is the memo file; the picture is a small fixed bitmap.
#include "common.h"
#include "pict.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::init(argc, argv);
    fuzz::put_file("pict.bmp", fuzz::small_picture());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::put_file("memo.txt", data, size);
    fuzz::check_outcome(fuzz::run({"pict.bmp", "out.mag", "/Mmemo.txt"}), "out.mag");
    return 0;
}
