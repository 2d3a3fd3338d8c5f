// Bitmaps that nobody on the team wrote: pictures built here are handed to
// ImageMagick's `convert`, which writes them as BMP3 (Windows 40-byte header)
// and BMP2 (OS/2 12-byte header) at 1, 4, 8 and 24 bits and as BMP3 RLE8, and
// the program converts what ImageMagick wrote. Each test first checks the
// header fields of the file it got, so it proves that it tests the layout it
// claims. When the real ImageMagick is missing the tests say so and skip.
//
// What ImageMagick 6 writes for these pictures:
//   -type Palette, 2 colours    1 bit, BMP3 biClrUsed 2, 2 palette entries
//   -type Palette, 3..16        4 bits, BMP3 biClrUsed 16, 16 entries
//   17..256 in the colour map   8 bits, 256 entries; BMP3 is RLE8 unless
//                               -compress None (BMP2 has no compression field)
//   -type TrueColor             24 bits, no palette
//   -compress RLE               RLE8 whatever the colour count: encoded runs
//                               only, an end of line after every line (the
//                               last one included), then end of bitmap
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using test::bytes;
using test::img::rgb;
using test::img::target16;
using test::img::target8;

struct shell_result {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Runs a command line built by the test itself (program names and paths
// inside a sandbox, every path quoted).
shell_result shell(const std::string& command) {
    shell_result r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Another program may answer to the name `convert`; the real one names
// itself in its version line.
bool imagemagick_installed() {
    static const bool installed = [] {
        const auto r = shell("convert -version");
        return r.status == 0 && r.out.find("Version: ImageMagick") != std::string::npos;
    }();
    return installed;
}

#define SKIP_WITHOUT_IMAGEMAGICK() \
    if (imagemagick_installed()) {  \
    } else                          \
        GTEST_SKIP() << "ImageMagick not installed (Debian package imagemagick)"

// `convert input options... output`.
::testing::AssertionResult convert(const std::string& input, const std::vector<std::string>& options,
                                   const std::string& output) {
    std::string command = "convert " + quoted(input);
    for (const auto& o : options) command += " " + quoted(o);
    command += " " + quoted(output);
    const auto r = shell(command);
    if (r.status != 0)
        return ::testing::AssertionFailure() << command << " -> status " << r.status << "\n" << r.out;
    return ::testing::AssertionSuccess();
}

// A picture in full colour, top line first.
struct picture {
    int width = 0, height = 0;
    std::vector<rgb> px;
    const rgb& at(int x, int y) const { return px[static_cast<std::size_t>(y * width + x)]; }
};

bool same_pixels(const picture& a, const picture& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.px.begin(), a.px.end(), b.px.begin(), b.px.end(), [](const rgb& k, const rgb& l) {
               return k.r == l.r && k.g == l.g && k.b == l.b;
           });
}

// Binary PPM (P6, maximum 255): header, then red, green, blue per pixel.
bytes ppm(const picture& p) {
    bytes out = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (const rgb& k : p.px) {
        out += static_cast<char>(k.r);
        out += static_cast<char>(k.g);
        out += static_cast<char>(k.b);
    }
    return out;
}

// Reads the P6 files that ImageMagick writes back (no comments, maximum 255).
::testing::AssertionResult parse_ppm(const bytes& file, picture& p) {
    std::size_t pos = 0;
    auto number = [&]() {
        while (pos < file.size() && std::isspace(static_cast<unsigned char>(file[pos]))) ++pos;
        int v = 0;
        for (; pos < file.size() && std::isdigit(static_cast<unsigned char>(file[pos])); ++pos)
            v = v * 10 + (file[pos] - '0');
        return v;
    };
    if (file.compare(0, 2, "P6") != 0) return ::testing::AssertionFailure() << "not a P6 file";
    pos = 2;
    p.width = number();
    p.height = number();
    if (number() != 255) return ::testing::AssertionFailure() << "maximum is not 255";
    ++pos;  // the one white-space byte before the samples
    const auto n = static_cast<std::size_t>(p.width * p.height);
    if (file.size() != pos + 3 * n) return ::testing::AssertionFailure() << "wrong sample count";
    p.px.resize(n);
    for (std::size_t i = 0; i < n; ++i, pos += 3)
        p.px[i] = {static_cast<uint8_t>(file[pos]), static_cast<uint8_t>(file[pos + 1]),
                   static_cast<uint8_t>(file[pos + 2])};
    return ::testing::AssertionSuccess();
}

// The pixels of a bitmap as ImageMagick itself reads them.
::testing::AssertionResult pixels_of(const test::sandbox& box, const std::string& name, picture& p) {
    const auto written = convert(box.path(name), {"-depth", "8"}, "PPM:" + box.path("back.ppm"));
    if (!written) return written;
    return parse_ppm(box.read("back.ppm"), p);
}

// The header fields of a bitmap that tell its layout.
struct bmp_fields {
    uint32_t header_size = 0;
    int width = 0, height = 0, bits = 0;
    uint32_t compression = 0, clr_used = 0;  // Windows header only
    long palette_bytes = 0;                  // bfOffBits - 14 - header size
};

bmp_fields fields_of(const bytes& f) {
    namespace off = test::img::bmp_off;
    using test::img::peek16;
    using test::img::peek32;
    bmp_fields b;
    b.header_size = peek32(f, off::header_size);
    if (b.header_size == 12) {
        b.width = static_cast<int16_t>(peek16(f, off::bcWidth));
        b.height = static_cast<int16_t>(peek16(f, off::bcHeight));
        b.bits = peek16(f, off::bcBitCount);
    } else {
        b.width = static_cast<int32_t>(peek32(f, off::biWidth));
        b.height = static_cast<int32_t>(peek32(f, off::biHeight));
        b.bits = peek16(f, off::biBitCount);
        b.compression = peek32(f, off::biCompression);
        b.clr_used = peek32(f, off::biClrUsed);
    }
    b.palette_bytes = static_cast<long>(peek32(f, off::bfOffBits)) - static_cast<long>(off::header_size) -
                      static_cast<long>(b.header_size);
    return b;
}

// One way of having ImageMagick write a bitmap, and the layout it gives.
struct im_format {
    const char* name;
    std::vector<std::string> options;  // before the output name
    const char* coder;                 // output prefix: BMP3 or BMP2
    uint32_t header_size;
    int bits;
    uint32_t compression;
    uint32_t clr_used;
    long palette_bytes;
    int palette_count;   // the count the attribute line reports
    bool spare = false;  // see TargetColours
};

void PrintTo(const im_format& f, std::ostream* os) { *os << f.name; }

// The console line in which the program describes the bitmap.
bytes attribute_line(const im_format& f, int w, int h) {
    std::string line = f.header_size == 40 ? "BMPﾌｧｲﾙ (Windowsﾀｲﾌﾟ)  " : "BMPﾌｧｲﾙ (OS/2ﾀｲﾌﾟ)  ";
    if (f.compression) line += "圧縮形式, ";
    line += "ﾋﾞｯﾄ幅 = " + std::to_string(f.bits) + ", 画像ｻｲｽﾞ= " + std::to_string(w) + "×" +
            std::to_string(h) + ", ﾊﾟﾚｯﾄ数 = " + std::to_string(f.palette_count) + "\n";
    return test::cp932(line);
}

std::string layout(int w, int h, uint32_t header_size, int bits, uint32_t compression, uint32_t clr_used,
                   long palette_bytes) {
    return std::to_string(w) + "x" + std::to_string(h) + ", header " + std::to_string(header_size) + ", " +
           std::to_string(bits) + " bits, compression " + std::to_string(compression) + ", biClrUsed " +
           std::to_string(clr_used) + ", palette area " + std::to_string(palette_bytes) + " bytes";
}

// Writes `source` through ImageMagick as `name` in the sandbox (`extra`
// options first) and checks that the file is a w x h bitmap of the layout
// the format stands for.
void write_with_imagemagick(const test::sandbox& box, const picture& source, const im_format& f,
                            const std::string& name, int w, int h, std::vector<std::string> extra = {}) {
    box.write("source.ppm", ppm(source));
    std::vector<std::string> options = extra;
    options.insert(options.end(), f.options.begin(), f.options.end());
    ASSERT_TRUE(convert("PPM:" + box.path("source.ppm"), options, std::string(f.coder) + ":" + box.path(name)));
    const bmp_fields b = fields_of(box.read(name));
    ASSERT_EQ(layout(b.width, b.height, b.header_size, b.bits, b.compression, b.clr_used, b.palette_bytes),
              layout(w, h, f.header_size, f.bits, f.compression, f.clr_used, f.palette_bytes))
        << "ImageMagick wrote another layout than expected";
}

// Index of the nearest of the first `entries` colours; the lowest index wins
// a tie, so duplicates map to their first place.
int nearest(const std::vector<rgb>& palette, int entries, const rgb& k) {
    int best = 0;
    long best_d = -1;
    for (int j = 0; j < entries; ++j) {
        const rgb& e = palette[static_cast<std::size_t>(j)];
        const long dr = k.r - e.r, dg = k.g - e.g, db = k.b - e.b;
        const long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) best = j, best_d = d;
    }
    return best;
}

// Draws from a fixed-seed engine; the modulo keeps results the same on
// every standard library.
struct dice {
    explicit dice(uint32_t seed) : engine(seed) {}
    int operator()(int n) { return static_cast<int>(engine() % static_cast<uint32_t>(n)); }
    std::mt19937 engine;
};

// Colours taken from `choices` (palette indices): runs of up to 12 pixels
// between single pixels, so that run-length files hold runs of every length.
picture palette_picture(const std::vector<rgb>& palette, const std::vector<int>& choices, int w,
                        int h, uint32_t seed) {
    dice roll(seed);
    picture p{w, h, {}};
    while (p.px.size() < static_cast<std::size_t>(w * h)) {
        const auto pick = static_cast<std::size_t>(roll(static_cast<int>(choices.size())));
        const rgb k = palette[static_cast<std::size_t>(choices[pick])];
        for (int n = roll(3) ? 1 : 1 + roll(12); n > 0; --n) p.px.push_back(k);
    }
    p.px.resize(static_cast<std::size_t>(w * h));
    return p;
}

// Smooth gradients in the three components with noise on top: hundreds of
// colours, none of them a target colour as a rule.
picture photo(int w, int h, uint32_t seed) {
    dice roll(seed);
    picture p{w, h, {}};
    auto clamp = [](int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int noise = roll(49) - 24;
            p.px.push_back({clamp(255 * x / w + noise), clamp(255 * y / h - noise / 2),
                            clamp(255 - 255 * (x + y) / (w + h) + roll(17) - 8)});
        }
    return p;
}

// Converts `name` in the sandbox and decodes the MAG file, checking the
// attribute line (unless none is given) and the size the file declares and
// decodes to.
test::decoded_mag convert_with_tulve(const test::sandbox& box, const std::string& name, int w, int h,
                                     const bytes& attributes,
                                     const std::vector<std::string>& switches = {}) {
    std::vector<std::string> args = {name};
    args.insert(args.end(), switches.begin(), switches.end());
    const auto r = test::run_tulve(box, args);
    EXPECT_EQ(r.status, 0) << r.out;
    if (!attributes.empty()) {
        EXPECT_NE(r.out.find(attributes), std::string::npos) << r.out;
    }
    const std::string mag = name.substr(0, name.rfind('.')) + ".mag";
    if (r.status != 0 || !box.exists(mag)) return {};
    test::decoded_mag m = test::decode_mag(box.read(mag));
    EXPECT_EQ(m.error, "");
    const int x_mag = (w + 3) & ~3;
    EXPECT_EQ(m.header.x_start, 0);
    EXPECT_EQ(m.header.y_start, 0);
    EXPECT_EQ(m.header.x_end, x_mag - 1);
    EXPECT_EQ(m.header.y_end, h - 1);
    EXPECT_EQ(m.width, x_mag);
    EXPECT_EQ(m.height, h);
    EXPECT_EQ(m.pixels.size(), static_cast<std::size_t>(x_mag * h));
    return m;
}

std::string test_name(const std::string& name) {
    std::string out;
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::string target_colours_name(const ::testing::TestParamInfo<std::tuple<im_format, bool>>& info) {
    return test_name(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_8_colours" : "_16_colours");
}

std::string photo_like_name(const ::testing::TestParamInfo<std::tuple<im_format, std::pair<int, int>>>& info) {
    const std::pair<int, int> size = std::get<1>(info.param);
    return test_name(std::get<0>(info.param).name) + "_" + std::to_string(size.first) + "x" +
           std::to_string(size.second);
}

// Pictures made only of target colours, in every layout ImageMagick writes,
// with 16 colours and with /8 (the parameter: eight colours). Formats marked
// `spare` need more than 16 colours in the colour map to be written at 8
// bits: the picture gets an extra bottom line of other colours, which the
// crop removes again while the colour map keeps them.
class TargetColours : public ::testing::TestWithParam<std::tuple<im_format, bool>> {};

// Every pixel decodes to the index of its colour in the target palette; with
// /8, where entries 8..15 repeat 0..7, to the lower one.
TEST_P(TargetColours, RoundTripToTheirIndices) {
    SKIP_WITHOUT_IMAGEMAGICK();
    const im_format& f = std::get<0>(GetParam());
    const bool eight = std::get<1>(GetParam());
    const int w = 37, h = 23;
    const auto target = eight ? target8() : target16();
    std::vector<int> choices;  // palette indices
    if (f.bits == 1)
        choices = {eight ? 9 : 3, 14};
    else
        for (int j = 0; j < 16; ++j) choices.push_back(j);
    const picture p = palette_picture(target, choices, w, h, eight ? 2 : 1);

    test::sandbox box;
    if (f.spare) {
        picture taller = p;
        ++taller.height;
        for (int x = 0; x < w; ++x)
            taller.px.push_back({static_cast<uint8_t>(1 + x), static_cast<uint8_t>(3 + 2 * x), 99});
        const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+0+0";
        write_with_imagemagick(box, taller, f, "PICT.BMP", w, h, {"-type", "Palette", "-crop", crop, "+repage"});
    } else {
        write_with_imagemagick(box, p, f, "PICT.BMP", w, h);
    }
    if (HasFatalFailure()) return;
    picture back;
    ASSERT_TRUE(pixels_of(box, "PICT.BMP", back));
    ASSERT_TRUE(same_pixels(back, p)) << "ImageMagick did not keep the colours exact";

    std::vector<std::string> switches;
    if (eight) switches.push_back("/8");
    const test::decoded_mag m = convert_with_tulve(box, "PICT.BMP", w, h, attribute_line(f, w, h), switches);
    if (HasFailure()) return;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < m.width; ++x) {
            const int want = x < w ? nearest(target, eight ? 8 : 16, p.at(x, y)) : 0;
            if (m.at(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{m.at(x, y)} << ", want " << want;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ImageMagick, TargetColours,
    ::testing::Combine(
        ::testing::Values(
            im_format{"BMP3 1 bit", {"-type", "Palette"}, "BMP3", 40, 1, 0, 2, 8, 2},
            im_format{"BMP2 1 bit", {"-type", "Palette"}, "BMP2", 12, 1, 0, 0, 6, 2},
            im_format{"BMP3 4 bits", {"-type", "Palette"}, "BMP3", 40, 4, 0, 16, 64, 16},
            im_format{"BMP2 4 bits", {"-type", "Palette"}, "BMP2", 12, 4, 0, 0, 48, 16},
            im_format{"BMP3 8 bits", {"-compress", "None"}, "BMP3", 40, 8, 0, 256, 1024, 256, true},
            im_format{"BMP2 8 bits", {}, "BMP2", 12, 8, 0, 0, 768, 256, true},
            im_format{"BMP3 24 bits", {"-type", "TrueColor"}, "BMP3", 40, 24, 0, 0, 0, 0},
            im_format{"BMP2 24 bits", {"-type", "TrueColor"}, "BMP2", 12, 24, 0, 0, 0, 0},
            im_format{"BMP3 RLE8", {"-type", "Palette", "-compress", "RLE"}, "BMP3", 40, 8, 1, 256, 1024, 256}),
        ::testing::Bool()),
    target_colours_name);

// Pictures of many colours (the parameter: width and height). Besides the
// size, the MAG file must be the very one that the same pixels, as
// ImageMagick reads its file back, give as a plain 24-bit bitmap.
class PhotoLike : public ::testing::TestWithParam<std::tuple<im_format, std::pair<int, int>>> {};

TEST_P(PhotoLike, ConvertsAtItsSize) {
    SKIP_WITHOUT_IMAGEMAGICK();
    const im_format& f = std::get<0>(GetParam());
    const auto [w, h] = std::get<1>(GetParam());
    const picture p = photo(w, h, static_cast<uint32_t>(w));
    test::sandbox box;
    write_with_imagemagick(box, p, f, "PHOTO.BMP", w, h);
    if (HasFatalFailure()) return;
    convert_with_tulve(box, "PHOTO.BMP", w, h, attribute_line(f, w, h));
    if (HasFailure()) return;

    picture back;
    ASSERT_TRUE(pixels_of(box, "PHOTO.BMP", back));
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    std::vector<uint32_t> rgb24;
    for (const rgb& k : back.px) rgb24.push_back(static_cast<uint32_t>(k.r) << 16 | k.g << 8 | k.b);
    box.write("SAME.BMP", test::img::bmp_picture(24, w, h, rgb24));
    convert_with_tulve(box, "SAME.BMP", w, h, {});
    EXPECT_TRUE(box.read("PHOTO.mag") == box.read("SAME.mag"));
}

INSTANTIATE_TEST_SUITE_P(
    ImageMagick, PhotoLike,
    ::testing::Combine(
        ::testing::Values(
            im_format{"BMP3 24 bits", {"-type", "TrueColor"}, "BMP3", 40, 24, 0, 0, 0, 0},
            im_format{"BMP2 24 bits", {"-type", "TrueColor"}, "BMP2", 12, 24, 0, 0, 0, 0},
            im_format{"BMP3 8 bits", {"-colors", "256", "-compress", "None"}, "BMP3", 40, 8, 0, 256, 1024, 256},
            im_format{"BMP2 8 bits", {"-colors", "256"}, "BMP2", 12, 8, 0, 0, 768, 256},
            im_format{"BMP3 RLE8", {"-colors", "256", "-compress", "RLE"}, "BMP3", 40, 8, 1, 256, 1024, 256}),
        ::testing::Values(std::pair<int, int>{37, 23}, std::pair<int, int>{64, 48})),
    photo_like_name);

}  // namespace
