// Bitmaps and icons that tulve converts as they are go to it unchanged: the
// MAG file is byte for byte the one `tulve INPUT` writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <vips/vips8>

#include "run.h"
#include "support/harness.h"
#include "test_pictures/images.h"

namespace {

using namespace anytomag_test;
namespace img = test::img;

// Makes one value per pixel, row by row. Up to 256 colours the value is a palette index: with 16
// colours, x = 7 and y = 5 give (7/3 + 5/2) % 16 = 4, and the remainder keeps each index below
// `colours`. Above 256 it is a packed colour with 7x from bit 16 up, 5y from bit 8 up and x ^ y at
// the bottom; the parts are not masked, so from x = 37 on 7x reaches above bit 23.
std::vector<uint32_t> pattern(int width, int height, uint32_t colours) {
    std::vector<uint32_t> p;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.push_back(colours > 256 ? static_cast<uint32_t>((x * 7) << 16 | (y * 5) << 8 | (x ^ y))
                                      : static_cast<uint32_t>((x / 3 + y / 2) % static_cast<int>(colours)));
    return p;
}

// The casts wrap each component modulo 256: entry 7 is {259 - 256 = 3, 178, 21}. Since 37 is odd,
// the first component alone differs between all 256 entries, so a wrong index shows as a wrong
// colour.
std::vector<img::rgb> ramp(int n) {
    std::vector<img::rgb> pal;
    for (int i = 0; i < n; ++i)
        pal.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                       static_cast<uint8_t>(i * 3)});
    return pal;
}

// One row of the table. Both programs get the same bytes under the same file name; the arguments
// are kept apart because the two spell their options differently.
struct passthrough_case {
    const char* name;
    const char* file;
    std::string bytes;
    std::vector<std::string> anytomag_args;  // beyond the input
    std::vector<std::string> tulve_args;     // beyond the input
};

std::vector<passthrough_case> cases() {
    // Each palette has as many entries as the pattern has colours, so no index points past it. The
    // three icons differ in size and colour count, so that taking the wrong one gives another
    // picture.
    img::icon_fields small{16, 16, 2, ramp(2), pattern(16, 16, 2), {}};
    img::icon_fields mid{32, 32, 16, ramp(16), pattern(32, 32, 16), {}};
    img::icon_fields big{48, 48, 256, ramp(256), pattern(48, 48, 256), {}};
    // Widths such as 37 and 101 exercise the padding of BMP lines to four bytes: 101 pixels of 24
    // bits take 303 bytes and one more. The RLE8 row ends its bitmap after four of the last line's
    // twenty pixels, and its indices go up to 7, hence ramp(8).
    return {
        {"1 bit", "one.bmp", img::bmp_picture(1, 37, 21, pattern(37, 21, 2), ramp(2)), {}, {}},
        {"4 bits", "four.bmp", img::bmp_picture(4, 50, 30, pattern(50, 30, 16), ramp(16)), {}, {}},
        {"8 bits", "eight.dib", img::bmp_picture(8, 64, 33, pattern(64, 33, 256), ramp(256)), {}, {}},
        {"24 bits", "full.bmp", img::bmp_picture(24, 101, 47, pattern(101, 47, 1u << 24)), {}, {}},
        {"OS/2 8 bits", "os2.bmp", img::bmp_picture(8, 40, 20, pattern(40, 20, 256), ramp(256), 12), {}, {}},
        {"RLE8", "run8.rle",
         img::rle_bmp(8, 20, 3, img::rle(8).run(20, 1).eol().run(10, 2).run(10, 3).eol().absolute({4, 5, 6, 7}).eob().str(),
                      ramp(8)), {}, {}},
        {"RLE4", "run4.rle",
         img::rle_bmp(4, 16, 2, img::rle(4).run(16, 0x12).eol().run(8, 0x34).run(8, 0x56).eob().str(), ramp(16)), {}, {}},
        {"16-colour icon", "one.ico", img::ico({mid}), {}, {}},
        {"second icon, 8 colours, natural", "three.ico", img::ico({small, mid, big}),
         {"--icon", "2", "--colors", "8", "--natural"}, {"/I002", "/8", "/G"}},
        {"no memo", "nomemo.bmp", img::bmp_picture(24, 12, 12, pattern(12, 12, 1u << 24)), {"--no-memo"}, {"/M"}},
    };
}

TEST(Passthrough, MagFileIsTheOneTulveWrites) {
    for (const passthrough_case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Both programs write a MAG file of the same name, so each gets its own folder. Folders
        // made anew for each row keep the file lists checked below free of other rows' files.
        test::sandbox ours, theirs, tmp;
        ours.write(c.file, c.bytes);
        theirs.write(c.file, c.bytes);
        // tulve's own colours: asked for, or kept by its tone curve.
        std::vector<std::string> args = c.anytomag_args;
        // Goes in front of the row's own options, so "--no-memo" becomes "--fixed-palette
        // --no-memo nomemo.bmp".
        if (std::find(args.begin(), args.end(), "--natural") == args.end()) args.insert(args.begin(), "--fixed-palette");
        args.push_back(c.file);
        const result r = run(ours.dir(), args, environment(tmp.dir()));
        // A failed ASSERT leaves the whole test function, so the rows after this one do not run.
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> targs{c.file};
        targs.insert(targs.end(), c.tulve_args.begin(), c.tulve_args.end());
        test::run_options env;  // the same MACHINE and USER
        const test::run_result t = test::run_tulve(theirs, targs, env);
        ASSERT_EQ(t.status, 0);
        // Cuts at the last dot: "eight.dib" gives "eight.mag".
        const std::string mag = std::string(c.file).substr(0, std::string(c.file).rfind('.')) + ".mag";
        EXPECT_EQ(ours.read(mag), theirs.read(mag));
        std::vector<std::string> left{c.file, mag};
        // The order of the two names depends on the extension: "one.bmp" sorts before "one.mag",
        // but "run8.rle" after "run8.mag".
        std::sort(left.begin(), left.end());
        EXPECT_EQ(ours.files(), left);
        EXPECT_TRUE(tmp.files().empty());
    }
}

}  // namespace

namespace {

// Names of any length: tulve gets short names in the private folder, and
// the memo and palette files reach it as they are.
TEST(Passthrough, LongNamesMemoAndPalette) {
    test::sandbox ours, theirs, tmp;
    // The folder's 70 bytes and the stem's 72 are each above 63 on their own, so neither part of
    // the path could be passed on uncut.
    const std::string folder = std::string(70, 'f');
    const std::string stem = "a picture with a name much longer than the sixty-three bytes tulve holds";
    ASSERT_EQ(mkdir(ours.path(folder).c_str(), 0755), 0);
    const std::string bitmap = img::bmp_picture(8, 30, 20, pattern(30, 20, 256), ramp(256));
    std::string palette;
    // Thirty-two lines, from "0,255,7" to "248,7,7"; every component stays within 0 to 255.
    for (int i = 0; i < 32; ++i) palette += std::to_string(i * 8) + "," + std::to_string(255 - i * 8) + ",7\n";
    ours.write(folder + "/" + stem + ".bmp", bitmap);
    ours.write(folder + "/" + stem + " memo.txt", "A memo for the long name\n");
    ours.write(folder + "/" + stem + " palette.txt", palette);
    // The same three contents under short names, so that a difference in the MAG files cannot come
    // from the input.
    theirs.write("p.bmp", bitmap);
    theirs.write("m.txt", "A memo for the long name\n");
    theirs.write("q.txt", palette);
    const std::string base = folder + "/" + stem;
    const result r = run(ours.dir(),
                         {"--memo", base + " memo.txt", "--palette", base + " palette.txt", "--preview",
                          "-o", folder, base + ".bmp"},
                         environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    // The byte count is taken from the file just written, which ties the summary line to the real
    // size without fixing a number here.
    EXPECT_EQ(r.out, base + ".bmp -> " + base + ".mag, " + base + ".mag.png (30 x 20, " +
                         std::to_string(ours.read(base + ".mag").size()) + " bytes)\n1 converted, 0 failed\n");
    const test::run_result t = test::run_tulve(theirs, {"p.bmp", "/Mm.txt", "/Pq.txt"});
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(ours.read(base + ".mag"), theirs.read("p.mag"));
    // The preview shows the MAG file's pixels as a PC-98 does: the top four
    // bits of each stored component, times 17.
    start_vips();
    // The expected pixels come from the MAG file itself, so this part checks the preview against
    // the file and not against the source bitmap.
    const mag_picture m = decode(ours.read(base + ".mag"));
    const vips::VImage png = vips::VImage::new_from_file(ours.path(base + ".mag.png").c_str()).colourspace(
        VIPS_INTERPRETATION_sRGB);
    ASSERT_EQ(png.width(), m.width);
    ASSERT_EQ(png.height(), m.height);
    // Every third pixel both ways: 10 x 7 = 70 of the 600.
    for (int y = 0; y < m.height; y += 3)
        for (int x = 0; x < m.width; x += 3) {
            const std::vector<double> c = png.getpoint(x, y);
            const uint32_t rgb = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
            const uint32_t stored = m.at(x, y);
            uint32_t shown = 0;
            // A stored 0xB7 keeps 0xB = 11 and shows as 11 * 17 = 187 = 0xBB; 15 * 17 = 255, so
            // full brightness stays full.
            for (int shift : {16, 8, 0}) shown |= ((stored >> shift & 0xFF) >> 4) * 17 << shift;
            EXPECT_EQ(rgb, shown) << x << "," << y;
        }
    EXPECT_TRUE(tmp.files().empty());
}

}  // namespace

namespace {

// A bitmap larger than the screen goes through libvips to be fitted into
// it; with --keep-size and tulve's colours it goes to tulve as it is.
TEST(Passthrough, OnlyWhatFitsTheScreenOrKeepsItsSize) {
    // 800/640 and 500/400 are both 1.25, so the fitted picture fills 640 x 400 exactly and no
    // rounding of the shorter side enters the check.
    const std::string bitmap = img::bmp_picture(24, 800, 500, pattern(800, 500, 1u << 24));
    test::sandbox fitted, kept, theirs, tmp;
    for (test::sandbox* box : {&fitted, &kept, &theirs}) box->write("big.bmp", bitmap);
    const result f = run(fitted.dir(), {"big.bmp"}, environment(tmp.dir()));
    ASSERT_EQ(f.status, 0) << f.err;
    // The text stops before the byte count, which this test does not fix.
    EXPECT_NE(f.out.find("big.bmp -> big.mag (640 x 400, "), std::string::npos) << f.out;
    const mag_picture m = decode(fitted.read("big.mag"));
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(m.height, 400);

    const result k = run(kept.dir(), {"--keep-size", "--fixed-palette", "big.bmp"}, environment(tmp.dir()));
    ASSERT_EQ(k.status, 0) << k.err;
    ASSERT_EQ(test::run_tulve(theirs, {"big.bmp"}).status, 0);
    EXPECT_EQ(kept.read("big.mag"), theirs.read("big.mag"));
    EXPECT_TRUE(tmp.files().empty());
}

}  // namespace
