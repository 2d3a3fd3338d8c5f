// The icon reader and the phases after it: the input is the icon file. Its
// reserved word (bytes 0 and 1), which the reader never looks at, picks the
// icon and switches: byte 0 low three bits the icon number less one, byte 1
// bit 0 /8, bit 1 /G, bit 2 /A.
#include "common.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::put_file("in.ico", data, size);
    std::vector<std::string> args = {"in.ico", "out.mag"};
    const int number = 1 + (size > 0 ? data[0] & 7 : 0);
    args.push_back("/I00" + std::to_string(number));
    const uint8_t switches = size > 1 ? data[1] : 0;
    if (switches & 1) args.push_back("/8");
    if (switches & 2) args.push_back("/G");
    if (switches & 4) args.push_back("/A");
    fuzz::check_outcome(fuzz::run(args), "out.mag");
    return 0;
}
