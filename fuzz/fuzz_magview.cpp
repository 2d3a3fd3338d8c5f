// The MAG decoder of the companion programs (magview) on any bytes. After
// every input, abort (the fuzzer reports it like a crash) unless:
//   - a decoded picture is consistent: width x height indices, each below
//     the colour count, a palette of that count, the size as the header says;
//   - where the test suite's own decoder (test_pictures/mag_decode, which
//     is stricter: it also holds the file to the header's body sizes) reads
//     the file, magview reads the same picture;
//   - the comment's text conversion gives valid UTF-8.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cp932.h"
#include "magview.h"
#include "test_pictures/mag_decode.h"

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "fuzz_magview: %s\n", what);
    std::abort();
}

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

void check_picture(const magview::picture& p) {
    if (p.width != uint32_t{p.x1} - p.x0 + 1 || p.height != uint32_t{p.y1} - p.y0 + 1)
        violated("size differs from the header");
    if (p.pixels.size() != std::size_t{p.width} * p.height) violated("wrong pixel count");
    if (p.palette.size() != p.colors) violated("wrong palette size");
    for (uint8_t v : p.pixels)
        if (v >= p.colors) violated("index beyond the palette");
}

void compare(const magview::picture& p, const test::decoded_mag& m) {
    if (p.width != static_cast<uint32_t>(m.width) || p.height != static_cast<uint32_t>(m.height))
        violated("the two decoders differ in size");
    if (p.pixels != m.pixels) violated("the two decoders differ in pixels");
    if (p.comment != m.comment || p.machine != m.machine) violated("the two decoders differ in text");
    for (std::size_t j = 0; j < p.palette.size(); ++j)
        if (p.palette[j][0] != m.palette[j].r || p.palette[j][1] != m.palette[j].g ||
            p.palette[j][2] != m.palette[j].b)
            violated("the two decoders differ in the palette");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    magview::picture p;
    const std::string why = magview::decode(data, size, p);
    if (why.empty()) check_picture(p);
    if (why.find('\n') != std::string::npos) violated("a message of more than one line");

    const test::decoded_mag m = test::decode_mag(std::string(reinterpret_cast<const char*>(data), size));
    const bool within_limit = uint64_t(m.width) * uint64_t(m.height) <= magview::limits{}.max_pixels;
    if (m.error.empty() && within_limit) {
        if (!why.empty()) violated("magview refuses what the test suite's decoder reads");
        compare(p, m);
    }
    if (!valid_utf8(magview::cp932_to_utf8(p.comment))) violated("text conversion gives invalid UTF-8");
    return 0;
}
