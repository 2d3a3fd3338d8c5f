// --colors 256 from outside: the identification tulve would write, the
// picture's own 256 colours stored as they are and dithered as the chooser
// does it, a photograph's quality, the shared palette, the preview, and the
// options that do not go with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "autopalette.h"
#include "quality.h"
#include "run.h"
#include "test_pictures/mag_decode.h"

namespace {

using namespace anytomag_test;

// The bytes up to and including the end byte: signature, machine, user,
// comment.
std::string identification(const std::string& file) { return file.substr(0, file.find('\x1a') + 1); }

// Each case runs the same input twice under the same environment, once with 16 colours and once
// with 256. The 16-colour file is the reference, so no header text is spelled out here: a case
// passes when both files carry the same bytes up to the end byte.
TEST(Colours256, IdentificationAsTulveWritesIt) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), filled(12, 6, {30, 90, 200}));
    const std::string long_line(1500, 'm');
    // Must outlive the table below, which keeps only a pointer into it.
    const struct {
        const char* name;
        std::vector<std::string> env;  // beside PATH, TMPDIR, LC_ALL
        const char* memo;              // nullptr: no --memo
        bool no_memo;
    } cases[] = {
        {"set", {"MACHINE=TEST", "USER=tester"}, nullptr, false},
        {"unset", {}, nullptr, false},
        {"empty", {"MACHINE=", "USER="}, nullptr, false},
        {"long and code page 932", {"MACHINE=PC9821Xa", "USER=\x83\x65\x83\x58\x83\x67 user with a long name"}, nullptr, false},
        {"no memo", {"USER=u"}, nullptr, true},
        {"memo with CR LF", {}, "first line\r\nsecond\r\n", false},
        {"memo without a line feed", {}, "no line feed", false},
        {"memo with a zero byte", {}, "ab\0cd\n", false},
        {"memo ended by Ctrl-Z", {}, "ctrl\x1az\n", false},
        {"memo of one line feed", {}, "\n", false},
        {"long memo", {}, long_line.c_str(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = c.env;
        // Added to every case, while MACHINE and USER come from the table alone; the case "unset"
        // therefore passes neither of them.
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("TMPDIR=" + tmp.dir());
        env.push_back("LC_ALL=C");
        std::vector<std::string> extra;
        if (c.memo) {
            // A zero byte inside: the length from the table's literal.
            const std::string memo = std::string(c.name) == "memo with a zero byte" ? std::string("ab\0cd\n", 6) : c.memo;
            box.write("memo.txt", memo);
            extra = {"--memo", "memo.txt"};
        }
        // Replaces extra rather than adding to it, which works because no case in the table has
        // both a memo and no_memo.
        if (c.no_memo) extra = {"--no-memo"};
        std::string files[2];
        // k = 0 writes a/a.mag with 16 colours, k = 1 writes b/a.mag with 256.
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> args{"--colors", k ? "256" : "16", "-o", k ? "b" : "a", "a.png"};
            args.insert(args.begin(), extra.begin(), extra.end());
            // The result is not checked: the sandbox is shared by all cases, so from the second
            // case on both folders exist already and mkdir fails with EEXIST.
            mkdir(box.path(k ? "b" : "a").c_str(), 0755);
            const result r = run(box.dir(), args, env);
            ASSERT_EQ(r.status, 0) << r.err;
            files[k] = box.read(std::string(k ? "b" : "a") + "/a.mag");
        }
        EXPECT_EQ(identification(files[1]), identification(files[0]));
        // The offset of the first byte after the end byte. It is taken from the 16-colour file and
        // is valid for the other one only because the identifications were found equal.
        const std::size_t h = identification(files[0]).size();
        EXPECT_EQ(files[1].substr(h, 3), files[0].substr(h, 3));  // top byte, machine code, machine flag
        // The fourth byte is not compared between the two files but fixed for the 256-colour one.
        // The cast is needed where char is signed: 0x80 would there read as -128 and never equal
        // 128.
        EXPECT_EQ(static_cast<uint8_t>(files[1][h + 3]), 0x80);
    }
}

// Only the memo's first line is read, as tulve reads it: a memo far larger
// than memory (a sparse file of a terabyte) gives its first line.
TEST(Colours256, OnlyTheMemosFirstLineIsRead) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), filled(12, 6, {30, 90, 200}));
    box.write("memo.txt", "\r\r\rthe first line\r\nsecond\n");
    // Extends the file to 2^40 bytes, the added part reading as zeros without being written out.
    // off_t{1} makes the shift happen in off_t; a plain int cannot be shifted by 40. The file
    // system under the sandbox must allow files of this size.
    ASSERT_EQ(truncate(box.path("memo.txt").c_str(), off_t{1} << 40), 0);
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
        mkdir(box.path(k ? "b" : "a").c_str(), 0755);
        const result r = run(box.dir(), {"--memo", "memo.txt", "--colors", k ? "256" : "16", "-o", k ? "b" : "a", "a.png"},
                             environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        files[k] = box.read(std::string(k ? "b" : "a") + "/a.mag");
    }
    // The end byte directly after the text shows that neither the carriage return that closes the
    // first line nor anything of the second line is stored. The 16-colour file is checked against
    // the literal, the 256-colour file then against it.
    EXPECT_NE(identification(files[0]).find("  the first line\x1a"), std::string::npos);
    EXPECT_EQ(identification(files[1]), identification(files[0]));
}

// The run with 16 colours shows the refusal that the run with 256 has to match: status 1 and no
// MAG file beside the input and the memo.
TEST(Colours256, AMemoWithoutALineIsRefusedAsTulveRefusesIt) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), filled(12, 6, {30, 90, 200}));
    // The second literal is split in two because a hex escape takes every hex digit that follows:
    // in one piece, the a and f of "after" would become part of the escape.
    for (const char* memo : {"", "\x1a" "after"}) {
        box.write("memo.txt", memo);
        for (const char* colours : {"16", "256"}) {
            SCOPED_TRACE(colours);
            const result r = run(box.dir(), {"--colors", colours, "--memo", "memo.txt", "a.png"}, environment(tmp.dir()));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(box.files(), (std::vector<std::string>{"a.png", "memo.txt"}));
        }
    }
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
}

// Passes a pointer to p's own pixels, so p has to stay alive while the result is in use.
autopalette::picture view(const pixels& p) { return {p.data.data(), p.width, p.height}; }

// Scores a decoded picture against the pixels it was made from, at the default sigma of 1. Both
// must have the same size, so it suits only runs that did not scale the picture. libvips does not
// copy the buffer given to new_from_memory; source must live until compare has returned its
// numbers.
quality::score measured(const pixels& source, const magview::picture& pic) {
    start_vips();
    vips::VImage src = vips::VImage::new_from_memory(const_cast<uint8_t*>(source.data.data()), source.data.size(),
                                                     source.width, source.height, 3, VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return quality::compare(src, quality::shown(pic));
}

// Uses EXPECT because ASSERT can only be used in functions returning void. After a decoding error
// the test is marked failed but goes on with whatever pic holds.
magview::picture decoded(const std::string& file) {
    magview::picture pic;
    EXPECT_EQ(magview::decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), pic), "");
    return pic;
}

// PNG is lossless, so the program and the direct call to prepare_256 below start from the same
// pixels, and the file must hold exactly the indices and palette which that call returns.
TEST(Colours256, ThePicturesOwnColoursAsTheChooserDithersThem) {
    test::sandbox box, tmp;
    const pixels p = photo(160, 100, 7);
    write_picture(box.path("a.png"), p);
    const result r = run(box.dir(), {"--colors", "256", "a.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(160 x 100, " + std::to_string(box.read("a.mag").size()) + " bytes)"), std::string::npos) << r.out;
    const std::string file = box.read("a.mag");
    const test::decoded_mag m = test::decode_mag(file);
    ASSERT_EQ(m.error, "");
    const magview::picture v = decoded(file);
    EXPECT_EQ(v.colors, 256u);
    // Two decoders read the same file, the test's own and magview's; their agreement keeps an
    // error in one of them from hiding an error in the file.
    EXPECT_EQ(v.pixels, m.pixels);

    const autopalette::indexed_picture in = autopalette::prepare_256(view(p));
    ASSERT_EQ(in.error, "");
    EXPECT_EQ(v.pixels, in.indices);
    for (std::size_t j = 0; j < 256; ++j) EXPECT_EQ(v.palette[j], in.palette[j]) << j;
    // Guards against a picture that is valid but uses only a small part of its 256 entries.
    EXPECT_GT(std::set<uint8_t>(v.pixels.begin(), v.pixels.end()).size(), 100u);

    // The goal for photographs is 0.5; this smooth one comes to about 0.08,
    // and a refinement that misjudges its changes (pairs of pixels weighed
    // wrongly, say) leaves it above 0.2.
    const quality::score q = measured(p, v);
    // Lies between the two values named above, about 0.08 for a good result and over 0.2 for a
    // misjudged one.
    EXPECT_LE(q.delta_e, 0.15);
    EXPECT_GE(q.ssim, 0.95);
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
}

// Beyond two million pixels the colours come from a sample and the picture
// is diffused onto them a line at a time; its file is as valid and as close.
TEST(Colours256, ALargePictureKeptAtItsSize) {
    test::sandbox box, tmp;
    // 1500 x 1400 is 2,100,000 pixels, just past the two million at which the other method takes
    // over.
    const pixels p = photo(1500, 1400, 3);
    write_picture(box.path("a.png"), p);
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared palette" : "its own colours");
        std::vector<std::string> args{"--colors", "256", "--keep-size", "a.png"};
        if (shared) args.push_back("--shared-palette");
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = box.read("a.mag");
        EXPECT_NE(r.out.find("(1500 x 1400, " + std::to_string(file.size()) + " bytes)"), std::string::npos) << r.out;
        const test::decoded_mag m = test::decode_mag(file);
        ASSERT_EQ(m.error, "");
        const magview::picture v = decoded(file);
        EXPECT_EQ(v.colors, 256u);
        EXPECT_EQ(v.pixels, m.pixels);
        EXPECT_GT(std::set<uint8_t>(v.pixels.begin(), v.pixels.end()).size(), 100u);
        const quality::score q = measured(p, v);
        // Looser than the 0.15 asked of the small picture: here the general goal for photographs
        // applies.
        EXPECT_LE(q.delta_e, 0.5);
        EXPECT_GE(q.ssim, 0.95);
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
        // Removes the first round's file, so that the second round cannot pass by reading it
        // again.
        ASSERT_EQ(unlink(box.path("a.mag").c_str()), 0);
    }
}

// Runs the same three inputs with one job and with three. Within a run all files must share one
// palette, and between the runs the files must be identical, so neither the palette nor the pixels
// may depend on the order in which the jobs finish.
TEST(Colours256, SharedPaletteAndPreviewAtAnyJobCount) {
    test::sandbox box, tmp;
    const std::vector<std::string> inputs{"a.png", "b.png", "c.png"};
    write_picture(box.path("a.png"), photo(64, 40, 1));
    write_picture(box.path("b.png"), photo(50, 30, 2));
    write_picture(box.path("c.png"), filled(30, 20, {200, 40, 40}));
    std::string all[2];
    for (int k = 0; k < 2; ++k) {
        const std::string dir = k ? "j3" : "j1";
        ASSERT_EQ(mkdir(box.path(dir).c_str(), 0755), 0);
        std::vector<std::string> args{"--colors", "256", "--shared-palette", "--preview", "-j", k ? "3" : "1", "-o", dir};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        // A set keeps equal palettes once, so one element at the end means that all three files
        // agree. It is made anew for each run; the runs are compared with each other through the
        // file bytes in all.
        std::set<std::vector<std::array<uint8_t, 3>>> palettes;
        for (const std::string& in : inputs) {
            const std::string name = dir + "/" + in.substr(0, 1) + ".mag";
            const std::string file = box.read(name);
            all[k] += file;
            const magview::picture v = decoded(file);
            palettes.insert(v.palette);
            // The preview: the stored colours, as the 256-colour mode shows them.
            const mag_picture shown = decode(file);
            start_vips();
            vips::VImage png = vips::VImage::new_from_file(box.path(name + ".png").c_str());
            ASSERT_EQ(png.width(), static_cast<int>(v.width));
            ASSERT_EQ(png.height(), static_cast<int>(v.height));
            // Makes the first three values of a pixel red, green and blue, as the comparison below
            // reads them.
            png = png.colourspace(VIPS_INTERPRETATION_sRGB);
            std::size_t size = 0;
            auto* mem = static_cast<uint8_t*>(png.write_to_memory(&size));
            // Worked out from the buffer, so that a further band such as alpha is stepped over.
            // For 64 x 40 pixels, 7680 bytes give 7680 / 2560 = 3. This holds for samples of one
            // byte.
            const std::size_t bands = size / (std::size_t{v.width} * v.height);
            for (std::size_t i = 0; i < v.pixels.size(); ++i) {
                const auto& c = v.palette[v.pixels[i]];
                ASSERT_EQ((std::array<uint8_t, 3>{mem[bands * i], mem[bands * i + 1], mem[bands * i + 2]}), c) << name << " " << i;
            }
            // write_to_memory hands the buffer over to the caller, who frees it with GLib.
            g_free(mem);
            EXPECT_EQ(shown.error, "");
        }
        EXPECT_EQ(palettes.size(), 1u);
    }
    EXPECT_EQ(all[0], all[1]);
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
}

// These are refused as command-line errors, with status 2 instead of the 1 of a failed conversion,
// before anything is printed to standard output or written.
TEST(Colours256, OptionsThatCannotGoWithIt) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), filled(8, 8, {1, 2, 3}));
    box.write("p.txt", "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--colors", "256", "--natural", "a.png"},
          {"--colors", "256", "--palette", "p.txt", "a.png"},
          {"--colors", "256", "--dither", "tulve", "a.png"},
          {"--colors", "256", "--dither", "fs", "a.png"},
          {"--colors", "256", "--fixed-palette", "a.png"},
          {"--colors", "128", "a.png"}}) {
        const result r = run(box.dir(), args, environment(tmp.dir()));
        // args[2] labels a failure with the conflicting option; for the list with 128 colours it
        // is the input's name. Each list needs at least three entries for this.
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.files(), (std::vector<std::string>{"a.png", "p.txt"}));
    }
}

}  // namespace
