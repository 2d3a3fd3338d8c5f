// A whole run on arbitrary file bytes with switches, names and scratch
// directory chosen by the input. The first three bytes are the choices, the
// rest is the source file:
//   byte 0  bits 0-2 the source name's extension (.bmp .dib .rle .ico .BMP
//           .Ico .mag .txt), bit 3 /8, bit 4 /G, bit 5 /A, bits 6-7 the memo
//           (none, /M, a memo file, a missing memo file)
//   byte 1  bits 0-1 the palette (none, a good file, a file with a bad line,
//           a missing file), bits 2-3 the destination (default, out.mag, the
//           source itself, one in a missing directory), bits 4-5 TMP (unset,
//           scr, scr/, a missing directory), bit 6 an extra /16, bit 7 "-"
//           instead of "/" as the switch prefix
//   byte 2  the icon number of /Innn (0 is refused)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common.h"

namespace {

constexpr const char* extensions[] = {".bmp", ".dib", ".rle", ".ico", ".BMP", ".Ico", ".mag", ".txt"};

std::string palette_file(bool bad) {
    std::string s = "/ 16 colours, then 8\n";
    for (int i = 0; i < 32; ++i) {
        const int v = (i * 37) % 256;
        s += std::to_string(v) + "," + std::to_string(255 - v) + ",0x" + std::to_string(i % 10) + "\r\n";
        if (bad && i == 20) s += "12,300,4\n";
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::init(argc, argv);
    fuzz::put_file("memo.txt", "a memo line\r\nnot this one\r\n");
    fuzz::put_file("pal.txt", palette_file(false));
    fuzz::put_file("bad.txt", palette_file(true));
    ::mkdir("scr", 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const uint8_t b0 = data[0], b1 = data[1], b2 = data[2];
    const std::string source = std::string("src") + extensions[b0 & 7];
    fuzz::put_file(source, data + 3, size - 3);

    const std::string p = (b1 & 0x80) ? "-" : "/";
    std::vector<std::string> args = {source};
    std::string dest = source.substr(0, source.size() - 3) + "mag";
    switch (b1 >> 2 & 3) {
    case 1: dest = "out.mag"; args.push_back(dest); break;
    case 2: dest = source; args.push_back(dest); break;
    case 3: dest = "nodir/out.mag"; args.push_back(dest); break;
    default: break;
    }
    if (b0 & 0x08) args.push_back(p + "8");
    if (b0 & 0x10) args.push_back(p + "G");
    if (b0 & 0x20) args.push_back(p + "A");
    if (b1 & 0x40) args.push_back(p + "16");
    switch (b0 >> 6) {
    case 1: args.push_back(p + "M"); break;
    case 2: args.push_back(p + "Mmemo.txt"); break;
    case 3: args.push_back(p + "Mnone.txt"); break;
    default: break;
    }
    switch (b1 & 3) {
    case 1: args.push_back(p + "Ppal.txt"); break;
    case 2: args.push_back(p + "Pbad.txt"); break;
    case 3: args.push_back(p + "Pnone.txt"); break;
    default: break;
    }
    char icon[8];
    std::snprintf(icon, sizeof icon, "I%03d", b2);
    args.push_back(p + icon);

    const char* tmp_values[] = {nullptr, "scr", "scr/", "nodir"};
    const char* tmp = tmp_values[b1 >> 4 & 3];
    if (tmp)
        ::setenv("TMP", tmp, 1);
    else
        ::unsetenv("TMP");

    const int status = fuzz::run(args);
    // A scratch file that cannot be created leaves the destination behind,
    // empty; a destination that is the source is refused and stays.
    const bool may_remain = (tmp && std::string(tmp) == "nodir") || dest == source;
    fuzz::check_outcome(status, dest, tmp ? tmp : "", may_remain);
    // The source must not stand in for the destination of a later input
    // (a source "src.mag" is the default destination of "src.ico").
    ::unlink(source.c_str());
    return 0;
}
