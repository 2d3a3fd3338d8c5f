// magtopng from outside on good files: tulve's outputs and files of the test
// suite's MAG writer that tulve never writes. Every PNG is read back with
// libspng and compared with the test suite's own MAG decoder
// (test_pictures/mag_decode), which shares nothing with magview.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "png_read.h"
#include "run.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"
#include "test_pictures/mag_write.h"

namespace {

using test::bytes;

// The top four bits of a stored component, times 17: what a PC-98 shows of
// it in its 16- and 8-colour modes.
uint8_t shown_by_pc98(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 17); }

// The PNG shows what the independent decoder reads: size (lines twice when
// `doubled`), bit depth, palette (of a 16-colour picture, as a PC-98 shows
// it unless `stored`) and every pixel.
void expect_png_shows(const mtest::png_picture& p, const test::decoded_mag& m, bool doubled = false,
                      bool stored = false) {
    ASSERT_EQ(p.error, "");
    const bool wide = m.palette.size() == 256;
    EXPECT_EQ(p.color_type, 3);
    EXPECT_EQ(p.bit_depth, wide ? 8 : 4);
    ASSERT_EQ(p.width, static_cast<uint32_t>(m.width));
    ASSERT_EQ(p.height, static_cast<uint32_t>(m.height) * (doubled ? 2 : 1));
    ASSERT_EQ(p.palette.size(), m.palette.size());
    for (std::size_t j = 0; j < p.palette.size(); ++j) {
        std::array<uint8_t, 3> want = {m.palette[j].r, m.palette[j].g, m.palette[j].b};
        if (!wide && !stored)
            for (uint8_t& v : want) v = shown_by_pc98(v);
        EXPECT_EQ(p.palette[j], want) << "entry " << j;
    }
    long differ = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            differ += p.indices[std::size_t{y} * p.width + x] !=
                      m.at(static_cast<int>(x), static_cast<int>(doubled ? y / 2 : y));
    EXPECT_EQ(differ, 0);
}

void expect_text(const mtest::png_picture& p, const std::string& keyword, const std::string& text,
                 bool international) {
    const mtest::png_text* t = p.text(keyword);
    ASSERT_NE(t, nullptr) << keyword;
    EXPECT_EQ(t->text, text) << keyword;
    EXPECT_EQ(t->international, international) << keyword;
}

std::vector<uint32_t> random_indices(std::mt19937& rng, std::size_t n, uint32_t colours) {
    std::vector<uint32_t> px(n);
    for (std::size_t i = 0; i < n;) {
        const auto v = static_cast<uint32_t>(rng() % colours);
        for (auto run = static_cast<uint32_t>(1 + rng() % 9); run > 0 && i < n; --run) px[i++] = v;
    }
    return px;
}

TEST(MagtopngConvert, TulveOutputsOfEveryKind) {
    std::mt19937 rng(2);
    const struct {
        const char* name;
        int bits;  // bitmap depth, or the icon's colour count
        bool icon;  // an icon file; else a bitmap, run-length coded for a name .RLE
        std::vector<std::string> switches;
        int w, h;
    } cases[] = {
        {"PICT.BMP", 1, false, {}, 33, 17},       {"PICT.BMP", 4, false, {}, 10, 9},
        {"PICT.BMP", 8, false, {}, 200, 120},     {"PICT.BMP", 24, false, {}, 61, 40},
        {"PICT.BMP", 24, false, {"/8"}, 64, 64},  {"PICT.BMP", 8, false, {"/8", "/G"}, 5, 300},
        {"PICT.ICO", 2, true, {}, 16, 16},        {"PICT.ICO", 16, true, {"/M"}, 32, 32},
        {"PICT.ICO", 256, true, {"/8"}, 48, 48},  {"PICT.RLE", 4, false, {}, 37, 21},
        {"PICT.RLE", 8, false, {"/8"}, 50, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bits) + " " + std::to_string(c.w) +
                     "x" + std::to_string(c.h));
        const uint32_t colours = c.icon ? static_cast<uint32_t>(c.bits) : c.bits == 24 ? 1u << 24 : 1u << c.bits;
        const auto px = random_indices(rng, static_cast<std::size_t>(c.w * c.h), colours);
        const auto palette = test::img::random_palette(rng);
        bytes source;
        if (c.icon)
            source = test::img::ico_picture(static_cast<uint16_t>(c.bits), c.w, c.h, px, palette);
        else if (std::string(c.name) == "PICT.RLE")
            source = test::img::rle_bmp(c.bits, c.w, c.h, test::img::rle_stream(c.bits, c.w, c.h, px), palette);
        else
            source = test::img::bmp_picture(c.bits, c.w, c.h, px, palette);
        test::sandbox box;
        box.write(c.name, source);
        std::vector<std::string> args = {c.name};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        ASSERT_EQ(test::run_tulve(box, args).status, 0);

        const mtest::result r = mtest::run_magtopng(box, {"PICT.mag"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        const mtest::png_picture p = mtest::read_png(box.read("PICT.mag.png"));
        expect_png_shows(p, test::decode_mag(box.read("PICT.mag")));
        const bool no_memo = c.switches.size() == 1 && c.switches[0] == "/M";
        expect_text(p, "Comment", no_memo ? " " : test::default_comment, true);
        expect_text(p, "Source", "TEST", false);
        expect_text(p, "Author", "tester", false);
    }
}

// A file of the test suite's writer, with random pixels; palette of `colours`.
test::mag_fields writer_fields(std::mt19937& rng, uint8_t mode, uint16_t x0, uint16_t y0, uint16_t x1,
                               uint16_t y1) {
    test::mag_fields f;
    f.screen_mode = mode;
    f.x0 = x0, f.y0 = y0, f.x1 = x1, f.y1 = y1;
    const uint32_t colours = mode & 0x80 ? 256 : 16;
    for (const auto& k : test::img::random_palette(rng))
        if (f.palette.size() < colours) f.palette.push_back({k.r, k.g, k.b});
    for (uint32_t v : random_indices(rng, std::size_t{x1 - x0 + 1u} * (y1 - y0 + 1u), colours))
        f.pixels.push_back(static_cast<uint8_t>(v));
    f.padding = static_cast<uint8_t>(colours - 1);
    return f;
}

// The file of one case, as magtopng shows it: the PNG against the test
// suite's decoder, and the pixels written (each line twice when doubled).
void expect_converted(const test::mag_fields& f, const std::vector<std::string>& options, bool doubled) {
    const bytes file = test::write_mag(f).bytes;
    test::sandbox box;
    box.write("pic.mag", file);
    std::vector<std::string> args = options;
    args.push_back("pic.mag");
    const mtest::result r = mtest::run_magtopng(box, args);
    EXPECT_EQ(r.status, 0) << r.err;
    const mtest::png_picture p = mtest::read_png(box.read("pic.mag.png"));
    const test::decoded_mag m = test::decode_mag(file);
    ASSERT_EQ(m.error, "");
    expect_png_shows(p, m, doubled);
    // And the picture is the one written, not only what both decoders agree on.
    std::vector<uint8_t> shown;
    for (uint32_t y = 0; y < p.height; y += doubled ? 2 : 1)
        shown.insert(shown.end(), p.indices.begin() + y * p.width, p.indices.begin() + (y + 1) * p.width);
    EXPECT_EQ(shown, f.pixels);
}

TEST(MagtopngConvert, FilesTulveNeverWrites) {
    std::mt19937 rng(3);
    for (const test::mag_kind& c : test::kinds_tulve_never_writes) {
        SCOPED_TRACE(c.name);
        test::mag_fields f = writer_fields(rng, c.screen_mode, c.x0, c.y0, c.x1, c.y1);
        f.order = c.order;
        f.references = c.references;
        f.gap = 3;
        expect_converted(f, {}, false);
    }
}

// --aspect doubles the lines of a 200-line picture and of nothing else.
TEST(MagtopngConvert, AspectDoublesTwoHundredLinePictures) {
    std::mt19937 rng(4);
    const struct {
        const char* what;
        uint8_t mode;
        uint16_t x0, y0, x1, y1;
        const char* order;
        bool doubled;
    } cases[] = {
        {"200 lines", 0x01, 0, 0, 63, 49, "abp", true},
        {"400 lines are left alone", 0x00, 0, 0, 31, 9, "abp", false},
        {"flag B first, 256 colours, 200 lines", 0x81, 5, 7, 40, 20, "bpa", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::mag_fields f = writer_fields(rng, c.mode, c.x0, c.y0, c.x1, c.y1);
        f.order = c.order;
        f.gap = 3;
        expect_converted(f, {"--aspect"}, c.doubled);
    }
}

TEST(MagtopngConvert, TextChunksFromCodePage932) {
    const struct {
        const char* what;
        std::string comment, machine, user;  // user: before its padding
        std::string png_comment, png_machine, png_user;
        bool user_international;
    } cases[] = {
        {"Japanese comment and user", test::cp932("  夕焼けの海 ｻﾝﾌﾟﾙ"), "PC98", test::cp932(" >謎<"),
         "  夕焼けの海 ｻﾝﾌﾟﾙ", "PC98", ">謎<", true},
        {"bytes that are not code page 932", "a\x81\x20z\xa0\xfd", "X68K", " user",
         "a\\x81 z\\xA0\\xFD", "X68K", "user", false},
        {"a lead byte at the end, control bytes", std::string("tab\there\r\n\0\x82", 12), "  98",
         " \xe9", "tab\\x09here\\x0D\n\\x00\\x82", "98", "\\xE9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(4);
        test::mag_fields f = writer_fields(rng, 0, 0, 0, 7, 0);
        f.comment = c.comment;
        f.machine = c.machine;
        f.user = c.user + std::string(18 - c.user.size(), ' ');  // the field's 18 bytes
        test::sandbox box;
        box.write("t.mag", test::write_mag(f).bytes);
        ASSERT_EQ(mtest::run_magtopng(box, {"t.mag"}).status, 0);
        const mtest::png_picture p = mtest::read_png(box.read("t.mag.png"));
        ASSERT_EQ(p.error, "");
        expect_text(p, "Comment", c.png_comment, true);
        expect_text(p, "Source", c.png_machine, false);
        expect_text(p, "Author", c.png_user, c.user_international);
    }
}

}  // namespace

namespace {

// A 16- or 8-colour palette as the machine shows it, the top four bits of
// each stored byte times 17 (tulve's 0x8F as 136, 0xCF as 204), by default
// and with --pc98-colors; --stored-colors writes the stored bytes; a
// 256-colour palette is as stored either way; the pixels the same always.
TEST(MagtopngConvert, Pc98ColorsByDefaultStoredColorsOnRequest) {
    std::mt19937 rng(4);
    for (const uint8_t mode : {uint8_t{0x00}, uint8_t{0x02}, uint8_t{0x80}}) {
        test::mag_fields f = writer_fields(rng, mode, 0, 0, 39, 19);
        const bytes file = test::write_mag(f).bytes;
        const test::decoded_mag m = test::decode_mag(file);
        ASSERT_EQ(m.error, "");
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, {"--pc98-colors"}, {"--stored-colors"}}) {
            SCOPED_TRACE(std::to_string(mode) + (options.empty() ? "" : " " + options[0]));
            test::sandbox box;
            box.write("pic.mag", file);
            std::vector<std::string> args = options;
            args.push_back("pic.mag");
            const mtest::result r = mtest::run_magtopng(box, args);
            ASSERT_EQ(r.status, 0) << r.err;
            const bool stored = !options.empty() && options[0] == "--stored-colors";
            expect_png_shows(mtest::read_png(box.read("pic.mag.png")), m, false, stored);
        }
    }
    // tulve's fixed palette: 0x8F shows as 136.
    test::sandbox box;
    box.write("PICT.BMP", test::img::bmp_picture(24, 8, 8, std::vector<uint32_t>(64, 0x808080)));
    ASSERT_EQ(test::run_tulve(box, {"PICT.BMP"}).status, 0);
    ASSERT_EQ(mtest::run_magtopng(box, {"PICT.mag"}).status, 0);
    mtest::png_picture p = mtest::read_png(box.read("PICT.mag.png"));
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.palette[7], (std::array<uint8_t, 3>{136, 136, 136}));
    EXPECT_EQ(p.palette[8], (std::array<uint8_t, 3>{204, 204, 204}));
    ASSERT_EQ(mtest::run_magtopng(box, {"--stored-colors", "PICT.mag"}).status, 0);
    p = mtest::read_png(box.read("PICT.mag.png"));
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.palette[7], (std::array<uint8_t, 3>{0x8F, 0x8F, 0x8F}));
    EXPECT_EQ(p.palette[8], (std::array<uint8_t, 3>{0xCF, 0xCF, 0xCF}));
}

}  // namespace
