// --auto-palette, --dither and --shared-palette from outside: the palette
// that reaches the MAG file, libimagequant's indices, one palette for a
// whole run, the same files at any -j, never worse than tulve's fixed
// palette, and the pictures a palette chooser finds hard.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "autopalette.h"
#include "quality.h"
#include "run.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using namespace anytomag_test;

// Every hue around the centre, white in the middle: where tulve's fixed
// colours do well.
pixels wheel(int width, int height) {
    pixels p = filled(width, height, {0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - width / 2.0, dy = y - height / 2.0;
            // atan2 gives -pi to pi, which is moved and scaled to 0 to 6: one unit for each sixth
            // of the colour circle.
            const double hue = (std::atan2(dy, dx) + M_PI) / (2 * M_PI) * 6;
            // 0 in the centre and 1 from half the height outwards. The cap matters in a wide
            // picture, whose sides and corners lie farther away than that.
            const double sat = std::min(1.0, std::sqrt(dx * dx + dy * dy) / (height / 2.0));
            uint8_t c[3];
            for (int k = 0; k < 3; ++k) {
                // The HSV ramps of red, green and blue at full value.
                const double h = std::fmod(hue + 6 - 2 * k + 6, 6);
                // Red, green and blue use the same ramp, shifted by two units each. At hue 1 red
                // has h = 1 and green h = 5, both giving 1, while blue has h = 3 and gives 0:
                // yellow.
                const double ramp = h < 1 ? 1 : h < 2 ? 2 - h : h < 4 ? 0 : h < 5 ? h - 4 : 1;
                // Mixes the pure hue with white: at saturation 0 every channel is 255, at 1 it is
                // the ramp alone. Adding 0.5 rounds to the nearest whole number.
                c[k] = static_cast<uint8_t>(255 * (1 - sat + sat * ramp) + 0.5);
            }
            p.set(x, y, {c[0], c[1], c[2]});
        }
    return p;
}

// Passes the address of the pixels in p, so p has to stay alive while the view is in use.
autopalette::picture view(const pixels& p) { return {p.data.data(), p.width, p.height}; }

// The indices of a 4-bit Windows bitmap, top line first: rows bottom line
// first, padded to 4 bytes, the left pixel in the high nibble.
std::vector<uint8_t> bitmap_indices(const std::vector<uint8_t>& bitmap) {
    namespace img = test::img;
    const img::bytes b(bitmap.begin(), bitmap.end());
    const uint32_t offset = img::peek32(b, img::bmp_off::bfOffBits), w = img::peek32(b, img::bmp_off::biWidth),
                   h = img::peek32(b, img::bmp_off::biHeight);
    // A line of 50 pixels takes 25 bytes at 4 bits each and is padded to 28.
    const auto stride = static_cast<uint32_t>(img::row_bytes(4, static_cast<int>(w)));
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(img::peek16(b, img::bmp_off::biBitCount), 4);
    std::vector<uint8_t> idx;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // In a 50 x 30 bitmap pixel 3 of the top line is in byte 28 * 29 + 1 = 813 after the
            // offset, in the low nibble because 3 is odd.
            const uint8_t v = bitmap[offset + stride * (h - 1 - y) + x / 2];
            idx.push_back(x % 2 ? v & 15 : v >> 4);
        }
    return idx;
}

// The raw palette of a 16-colour file: 16 entries of 3 bytes, after a header of 32 bytes. Raw
// bytes let two files be compared without regard to how a decoder widens the colours.
std::string mag_palette_bytes(const test::decoded_mag& m, const std::string& file) {
    return file.substr(m.header_pos + 32, 48);
}

// The MAG file as a PC-98 shows it, against the source.
quality::score measured(const pixels& source, const std::string& mag_file) {
    start_vips();
    const std::string bytes = read_file(mag_file);
    magview::picture pic;
    EXPECT_EQ(magview::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pic), "");
    // libvips does not copy this memory and computes only on demand, so source must live until the
    // comparison is done. Three bytes per pixel are assumed: a picture with alpha does not fit
    // here.
    vips::VImage src = vips::VImage::new_from_memory(const_cast<uint8_t*>(source.data.data()), source.data.size(),
                                                     source.width, source.height, 3, VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // The decoded MAG picture can be wider than the source, so only the source's area, from the
    // top left corner, is compared.
    vips::VImage shown = quality::shown(pic).crop(0, 0, source.width, source.height);
    return quality::compare(src, shown);
}

TEST(AutoPalette, PaletteOnTheGridStoredUnderTheLowNibbleRule) {
    for (const char* colours : {"16", "8"}) {
        SCOPED_TRACE(colours);
        test::sandbox box, tmp;
        const pixels p = photo(96, 64, 3);
        write_picture(box.path("a.png"), p);
        const result r = run(box.dir(), {"--auto-palette", "--colors", colours, "a.png"}, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        autopalette::options o;
        o.colors = std::stoi(colours);
        // What --auto-palette uses when no --dither is given. The options must match those of the
        // run above, or the palette worked out here would be another one.
        o.method = autopalette::dither::best;
        const autopalette::tulve_input in = autopalette::prepare(view(p), o);
        ASSERT_EQ(in.error, "");
        ASSERT_EQ(in.palette.size(), std::size_t(o.colors));
        const std::string file = box.read("a.mag");
        const test::decoded_mag m = test::decode_mag(file);
        ASSERT_EQ(m.error, "");
        // 16 entries in the file; an 8-colour palette twice.
        for (std::size_t j = 0; j < 16; ++j) {
            // With 8 colours entry 8 is compared with colour 0 again, entry 9 with colour 1, and
            // so on.
            const autopalette::colour& c = in.palette[j % in.palette.size()];
            const uint8_t stored[3] = {m.palette[j].r, m.palette[j].g, m.palette[j].b};
            for (std::size_t k = 0; k < 3; ++k) {
                // The 16 levels of a 4-bit channel are the multiples of 17, from 0 to 255.
                EXPECT_EQ(c[k] % 17, 0) << "entry " << j;
                // Zero stays zero; any other level gets its low nibble filled with ones, so 0x33
                // is stored as 0x3F.
                EXPECT_EQ(stored[k], c[k] == 0 ? 0 : c[k] | 0x0F) << "entry " << j;
            }
        }
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
    }
}

TEST(AutoPalette, NeverWorseThanTheFixedPaletteOnAHueRichPicture) {
    test::sandbox box, tmp;
    const pixels p = wheel(160, 100);
    write_picture(box.path("w.png"), p);
    // Both runs produce a w.mag, so each needs its own folder.
    ASSERT_EQ(mkdir(box.path("fixed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(box.path("auto").c_str(), 0755), 0);
    ASSERT_EQ(run(box.dir(), {"-o", "fixed", "w.png"}, environment(tmp.dir())).status, 0);
    const result r = run(box.dir(), {"--auto-palette", "-o", "auto", "w.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    const quality::score fixed = measured(p, box.path("fixed/w.mag")), chosen = measured(p, box.path("auto/w.mag"));
    // A smaller colour difference is better. The chosen palette may be up to 5 percent behind:
    // with 10 for the fixed palette, 10.5 still passes.
    EXPECT_LE(chosen.delta_e, 1.05 * fixed.delta_e);
    // For this measure larger is better, hence the opposite comparison, with a small allowance of
    // 0.005.
    EXPECT_GE(chosen.ssim, fixed.ssim - 0.005);
}

TEST(AutoPalette, DitherFsHandsTulveTheIndexedBitmap) {
    for (bool adaptive : {true, false}) {
        SCOPED_TRACE(adaptive ? "--auto-palette" : "fixed palette");
        test::sandbox box, tmp;
        const pixels p = photo(50, 30, 5);  // an odd width: padded rows
        write_picture(box.path("a.png"), p);
        std::vector<std::string> args{"--dither", "fs", "a.png"};
        args.insert(args.begin(), adaptive ? "--auto-palette" : "--fixed-palette");
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        autopalette::options o;
        o.adaptive = adaptive;
        o.method = autopalette::dither::fs;
        // Repeats within the test what the program does for the same picture and options, which
        // gives the indices to compare with.
        const autopalette::tulve_input in = autopalette::prepare(view(p), o);
        ASSERT_EQ(in.error, "");
        // The method asked for must also be the one used; otherwise the bitmap would not be the
        // one this test is about.
        ASSERT_EQ(in.used, autopalette::dither::fs);
        // Only a chosen palette has to be handed to tulve as a file; with the fixed palette there
        // must be none.
        EXPECT_EQ(in.palette_file.empty(), !adaptive);
        const std::vector<uint8_t> idx = bitmap_indices(in.bitmap);
        const test::decoded_mag m = test::decode_mag(box.read("a.mag"));
        ASSERT_EQ(m.error, "");
        std::set<uint8_t> used;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // Index by index and not by colour, so a palette in another order fails too.
                // ASSERT stops at the first difference instead of reporting up to 1500 pixels.
                ASSERT_EQ(m.at(x, y), idx[static_cast<std::size_t>(y * p.width + x)]) << x << "," << y;
                used.insert(m.at(x, y));
            }
        EXPECT_GT(used.size(), 4u);  // dithered, not one colour
    }
}

TEST(AutoPalette, SharedPaletteIsTheSameInEveryFile) {
    test::sandbox box, tmp;
    // Three very different pictures, one job for each, so that equal palettes cannot come about by
    // chance.
    write_picture(box.path("a.png"), photo(64, 40, 1));
    write_picture(box.path("b.png"), wheel(80, 50));
    write_picture(box.path("c.png"), filled(30, 20, {200, 40, 40}));
    const result r = run(box.dir(), {"--shared-palette", "-j", "3", "a.png", "b.png", "c.png"},
                         environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> palettes;
    for (const char* name : {"a.mag", "b.mag", "c.mag"}) {
        const std::string file = box.read(name);
        const test::decoded_mag m = test::decode_mag(file);
        ASSERT_EQ(m.error, "") << name;
        // A set keeps equal strings once, so a single element at the end means that all three
        // files agree.
        palettes.insert(mag_palette_bytes(m, file));
    }
    EXPECT_EQ(palettes.size(), 1u);
    // Not the fixed palette, nor one picture's own.
    test::sandbox own_dir;
    // Written to another folder, so the c.mag made with the shared palette is not replaced. The
    // picture has one colour, which makes its own palette unlike one chosen for all three.
    ASSERT_EQ(run(box.dir(), {"--auto-palette", "-o", own_dir.dir(), "c.png"}, environment(tmp.dir())).status, 0);
    const std::string own = own_dir.read("c.mag");
    EXPECT_NE(mag_palette_bytes(test::decode_mag(own), own), *palettes.begin());
}

TEST(AutoPalette, SameFilesAtAnyJobCount) {
    test::sandbox box, tmp;
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; ++i) {
        inputs.push_back("p" + std::to_string(i) + ".png");
        // One picture of another kind among the photos, so that the jobs do not all have the same
        // work.
        write_picture(box.path(inputs.back()), i == 3 ? wheel(90, 60) : photo(90, 60, unsigned(i)));
    }
    for (const char* mode : {"--auto-palette", "--shared-palette"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> outputs;
        for (const char* jobs : {"1", "8"}) {
            // Skips the two dashes of the option, giving folder names such as auto-palette1 and
            // shared-palette8.
            const std::string dir = std::string(mode + 2) + jobs;
            ASSERT_EQ(mkdir(box.path(dir).c_str(), 0755), 0);
            std::vector<std::string> args{mode, "-j", jobs, "-o", dir};
            args.insert(args.end(), inputs.begin(), inputs.end());
            const result r = run(box.dir(), args, environment(tmp.dir()));
            ASSERT_EQ(r.status, 0) << r.err;
            std::string all;
            // Joined in the order of the inputs, whichever job finished first, so that one
            // comparison covers all eight files.
            for (int i = 0; i < 8; ++i) all += box.read(dir + "/p" + std::to_string(i) + ".mag");
            outputs.push_back(all);
        }
        EXPECT_EQ(outputs[0], outputs[1]);
    }
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
}

// Pictures a chooser finds hard: each gives a sound MAG file of its size,
// and nothing is left behind.
TEST(AutoPalette, HardPictures) {
    struct hard {
        const char* name;
        pixels p;
    };
    pixels many = filled(3, 3, {0, 0, 0});  // 9 pixels, 9 colours: fewer pixels than palette entries
    // The products stay in range: the last pixel, i = 8, is 224, 31 and 776 % 256 = 8. The red
    // values alone already make all nine colours different.
    for (int i = 0; i < 9; ++i) many.set(i % 3, i / 3, {uint8_t(i * 28), uint8_t(255 - i * 28), uint8_t(i * 97 % 256)});
    pixels clear = filled(20, 12, {90, 160, 250, 0});  // fully transparent: the background, black
    const hard cases[] = {
        {"one colour", filled(40, 24, {10, 200, 30})},
        {"one pixel", filled(1, 1, {250, 20, 20})},
        {"more colours than pixels", many},
        {"transparent", clear},
    };
    for (const hard& c : cases)
        for (const char* dither : {"tulve", "fs"}) {
            SCOPED_TRACE(std::string(c.name) + ", --dither " + dither);
            test::sandbox box, tmp;
            write_picture(box.path("h.png"), c.p);
            const result r = run(box.dir(), {"--auto-palette", "--dither", dither, "h.png"}, environment(tmp.dir()));
            ASSERT_EQ(r.status, 0) << r.err;
            // Hard pictures are no reason for a warning: the error output must stay empty.
            EXPECT_EQ(r.err, "");
            const test::decoded_mag m = test::decode_mag(box.read("h.mag"));
            ASSERT_EQ(m.error, "");
            // The file may be wider than the picture, but its height must be exact.
            EXPECT_GE(m.width, c.p.width);
            EXPECT_EQ(m.height, c.p.height);
            if (std::string(c.name) == "transparent") {
                for (int x = 0; x < c.p.width; ++x) {
                    const test::mag_colour k = m.palette[m.at(x, 5)];
                    // The bitwise or is zero only if all three channels are.
                    EXPECT_EQ(k.r | k.g | k.b, 0) << x;
                }
            }
            if (std::string(c.name) == "one colour") {
                // Within one step of the 4096 colours of the source.
                const test::mag_colour shown = m.palette[m.at(20, 12)];
                // The high nibble is the 4-bit level and times 17 brings it back to 0 to 255. For
                // the green of 200 both neighbours, 187 and 204, are accepted.
                EXPECT_LE(std::abs((shown.r >> 4) * 17 - 10), 17);
                EXPECT_LE(std::abs((shown.g >> 4) * 17 - 200), 17);
                EXPECT_LE(std::abs((shown.b >> 4) * 17 - 30), 17);
            }
            EXPECT_EQ(box.files(), (std::vector<std::string>{"h.mag", "h.png"}));
            EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
        }
}

TEST(AutoPalette, OptionsThatCannotGoTogether) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), filled(8, 8, {1, 2, 3}));
    // Has to exist, so that a missing file cannot be the reason for the refusal.
    box.write("p.txt", "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--auto-palette", "--palette", "p.txt", "a.png"},
          {"--shared-palette", "--natural", "a.png"},
          {"--dither", "fs", "--palette", "p.txt", "a.png"},
          {"--dither", "floyd", "a.png"}}) {
        const result r = run(box.dir(), args, environment(tmp.dir()));
        // The last list differs from the others: it has an unknown name for the dither, which must
        // be refused in the same way.
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.files(), (std::vector<std::string>{"a.png", "p.txt"}));
    }
}

}  // namespace

namespace {

// The rule anytomag and the page share: which requests have the palette
// code choose the colours, and the dither it then uses.
TEST(AutoPalette, WhichRequestsChooseTheColours) {
    using d = autopalette::dither;
    // All six combinations of the two settings. Colours are left to tulve only when the palette is
    // fixed and fs was not asked for; best appears only when an adaptive request names no dither.
    const struct {
        bool adaptive;
        std::optional<d> asked;
        bool chooses;
        d method;
    } cases[] = {
        {false, std::nullopt, false, d::tulve}, {false, d::tulve, false, d::tulve},
        {false, d::fs, true, d::fs},            {true, std::nullopt, true, d::best},
        {true, d::tulve, true, d::tulve},       {true, d::fs, true, d::fs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.adaptive) + " " + (c.asked ? std::to_string(int(*c.asked)) : "none"));
        // 8 and not 16, so that a number of colours that was not passed on would be noticed.
        const autopalette::request r{8, c.adaptive, c.asked};
        EXPECT_EQ(autopalette::chooses_colours(r), c.chooses);
        const autopalette::options o = autopalette::options_for(r);
        EXPECT_EQ(o.colors, 8);
        EXPECT_EQ(o.adaptive, c.adaptive);
        EXPECT_EQ(o.method, c.method);
    }
}

}  // namespace
