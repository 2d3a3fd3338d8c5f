// The 256-colour MAG writer's round trip on any picture. The input is
//   width - 1 (2 bytes, little-endian, taken modulo 1024), height - 1 (1 byte,
//   modulo 64), x0 (2 bytes, cut back so that the picture ends on the
//   screen), y0 (1 byte), then the pixels, repeated when they run short
//   (none: all 0).
// Abort (the fuzzer reports it like a crash) unless the writer takes the
// picture and both decoders (magview, and test_pictures' own, which also
// holds the file to the header's body sizes) read back exactly it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mag256.h"
#include "magview.h"
#include "test_pictures/mag_decode.h"

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "fuzz_mag256: %s\n", what);
    std::abort();
}

constexpr std::size_t geometry_size = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < geometry_size) return 0;
    mag256::picture pic;
    pic.width = 1 + (uint32_t{data[0]} | uint32_t{data[1]} << 8) % 1024;
    pic.height = 1 + uint32_t{data[2]} % 64;
    mag256::fields f;
    const uint32_t x0 = uint32_t{data[3]} | uint32_t{data[4]} << 8;
    f.x0 = static_cast<uint16_t>(x0 + pic.width > 65536 ? 65536 - pic.width : x0);
    f.y0 = data[5];
    f.comment = "fuzz";
    const uint8_t* px = data + geometry_size;
    const std::size_t n = size - geometry_size;
    pic.pixels.resize(std::size_t{pic.width} * pic.height);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = n ? px[i % n] : 0;
    for (std::size_t j = 0; j < 256; ++j)
        pic.palette[j] = {static_cast<uint8_t>(j), static_cast<uint8_t>(j * 7), static_cast<uint8_t>(255 - j)};

    std::string file;
    if (!mag256::encode(pic, f, file).empty()) violated("the writer refuses a picture that fits");

    magview::picture v;
    if (!magview::decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), v).empty())
        violated("magview refuses the file");
    if (v.pixels != pic.pixels || v.x0 != f.x0 || v.y0 != f.y0 || v.colors != 256)
        violated("magview reads another picture");
    for (std::size_t j = 0; j < 256; ++j)
        if (v.palette[j] != pic.palette[j]) violated("magview reads another palette");

    const test::decoded_mag m = test::decode_mag(file);
    if (!m.error.empty()) violated("the test suite's decoder refuses the file");
    if (m.pixels != pic.pixels) violated("the test suite's decoder reads another picture");
    if (m.flag_b_used != m.header.flag_b_size || m.pixel_used != m.header.pixel_size)
        violated("a body is longer than the picture needs");
    return 0;
}
