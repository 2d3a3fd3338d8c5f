// Writes the web page's icons, icon-192.png and icon-512.png, drawn from the
// sample picture: its house, 64 x 64 pixels, enlarged 3 and 8 times with
// sharp pixels, as a PC-98 screen shows them. libspng writes the PNG files.
//
//   make_page_icons samples/sample.bmp FOLDER      (make web runs it)
//
// The sample is the 24-bit bitmap make_sample writes: rows from the bottom
// up, each padded to four bytes, three bytes a pixel in the order B G R.

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_pictures/images.h"

namespace {

constexpr int crop_x = 36, crop_y = 88, crop_size = 64;
constexpr int factors[] = {3, 8};

uint32_t u32(const std::string& b, std::size_t at) {
    return uint32_t{static_cast<uint8_t>(b[at])} | uint32_t{static_cast<uint8_t>(b[at + 1])} << 8 |
           uint32_t{static_cast<uint8_t>(b[at + 2])} << 16 | uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

// The RGB bytes of the crop, top line first.
bool read_crop(const std::string& path, std::vector<uint8_t>& rgb) {
    namespace off = test::img::bmp_off;
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < off::biCompression + 4 || b.compare(0, 2, "BM") != 0 ||
        (u32(b, off::biBitCount) & 0xffff) != 24)
        return false;
    const uint32_t offset = u32(b, off::bfOffBits);
    const auto width = static_cast<int32_t>(u32(b, off::biWidth));
    const auto height = static_cast<int32_t>(u32(b, off::biHeight));
    if (width < crop_x + crop_size || height < crop_y + crop_size) return false;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    if (b.size() < offset + stride * static_cast<std::size_t>(height)) return false;
    rgb.clear();
    for (int y = crop_y; y < crop_y + crop_size; ++y) {
        const std::size_t row = offset + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = crop_x; x < crop_x + crop_size; ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x) * 3;
            for (int c = 2; c >= 0; --c) rgb.push_back(static_cast<uint8_t>(b[at + static_cast<std::size_t>(c)]));
        }
    }
    return true;
}

// Each pixel of the crop as a square of factor x factor.
std::vector<uint8_t> enlarge(const std::vector<uint8_t>& rgb, int factor) {
    const int size = crop_size * factor;
    std::vector<uint8_t> out;
    out.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y / factor) * crop_size +
                                    static_cast<std::size_t>(x / factor)) * 3;
            out.insert(out.end(), rgb.begin() + static_cast<long>(at), rgb.begin() + static_cast<long>(at) + 3);
        }
    return out;
}

struct ctx_free {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// The square RGB picture as a PNG file; on failure no file is left.
bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int size) {
    std::unique_ptr<spng_ctx, ctx_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return false;
    spng_ihdr ihdr{};
    ihdr.width = ihdr.height = static_cast<uint32_t>(size);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int err = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (!err) err = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9);
    if (!err) err = spng_set_ihdr(ctx.get(), &ihdr);
    if (!err) err = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    std::unique_ptr<void, decltype(&std::free)> png(err ? nullptr : spng_get_png_buffer(ctx.get(), &length, &err),
                                                     &std::free);
    if (!png) {
        std::fprintf(stderr, "make_page_icons: %s: %s\n", path.c_str(), spng_strerror(err));
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(png.get(), 1, length, f) == length;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::perror(path.c_str());
        std::remove(path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_page_icons SAMPLE.BMP FOLDER\n");
        return 2;
    }
    std::vector<uint8_t> crop;
    if (!read_crop(argv[1], crop)) {
        std::fprintf(stderr, "make_page_icons: %s is not the 24-bit bottom-up sample bitmap\n", argv[1]);
        return 1;
    }
    for (const int factor : factors) {
        const int size = crop_size * factor;
        const std::string path = std::string(argv[2]) + "/icon-" + std::to_string(size) + ".png";
        if (!write_png(path, enlarge(crop, factor), size)) return 1;
    }
    return 0;
}
