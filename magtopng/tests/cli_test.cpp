// The command line from outside: help, version and usage errors, many
// inputs with one failing, where the PNG files go and what they are named.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_read.h"
#include "run.h"
#include "support/harness.h"
#include "test_pictures/mag_write.h"

namespace {

using strings = std::vector<std::string>;

std::string good_mag() {
    test::mag_fields f;
    f.pixels.assign(64, 3);
    return test::write_mag(f).bytes;
}

TEST(MagtopngCli, HelpAndVersionGoToStandardOutput) {
    test::sandbox box;
    const mtest::result help = mtest::run_magtopng(box, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* part : {"Usage: magtopng [OPTIONS] FILE...", "-o,--output-dir DIR", "--aspect",
                             "--stored-colors", "--pc98-colors",
                             "--max-pixels N", "--version", "Exit status: 0"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    const mtest::result version = mtest::run_magtopng(box, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "magtopng " TULVE_VERSION "\n");
    EXPECT_EQ(box.files(), strings{});
}

TEST(MagtopngCli, UsageErrorsAreOneLineAndStatusTwo) {
    const struct {
        strings args;
        std::string err;
    } cases[] = {
        {{}, "magtopng: no MAG file named (see magtopng --help)\n"},
        {{"--bogus", "a.mag"},
         "magtopng: The following argument was not expected: --bogus (see magtopng --help)\n"},
        {{"--max-pixels", "0", "a.mag"},
         "magtopng: --max-pixels: must be a whole number of pixels, 1 or more (see magtopng --help)\n"},
        {{"--max-pixels", "99999999999999999999", "a.mag"},
         "magtopng: --max-pixels: must be a whole number of pixels, 1 or more (see magtopng --help)\n"},
        {{"--pc98-colors", "--stored-colors", "a.mag"},
         "magtopng: --pc98-colors and --stored-colors ask for different colours: give one (see "
         "magtopng --help)\n"},
        {{"-o", "a.mag/png", "a.mag"},
         "magtopng: -o a.mag/png: cannot make the folder: Not a directory (see magtopng --help)\n"},
        {{"-o", "png", "--aspect", "--monitor", "a.mag"},
         "magtopng: --aspect and --monitor ask for different shapes: give one (see magtopng --help)\n"},
    };
    for (const auto& c : cases) {
        test::sandbox box;
        box.write("a.mag", good_mag());
        const mtest::result r = mtest::run_magtopng(box, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(box.files(), strings{"a.mag"});
    }
}

TEST(MagtopngCli, OneFailingInputDoesNotStopTheOthers) {
    test::sandbox box;
    box.write("one.mag", good_mag());
    box.write("bad.mag", "MAKI02  no header here");
    box.write("two.MAG", good_mag());
    mkdir(box.path("folder.mag").c_str(), 0755);
    const mtest::result r =
        mtest::run_magtopng(box, {"one.mag", "bad.mag", "missing.mag", "folder.mag", "two.MAG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "magtopng: bad.mag: the file ends at byte 22, inside the machine and user fields (bytes 8 to 29)\n"
              "magtopng: missing.mag: cannot open: No such file or directory\n"
              "magtopng: folder.mag: not a regular file\n");
    EXPECT_EQ(box.files(),
              (strings{"bad.mag", "folder.mag", "one.mag", "one.mag.png", "two.MAG", "two.MAG.png"}));
}

// A FIFO among the inputs is refused at once like a folder, instead of
// waiting for a writer with the stop signals held back. (Should the open
// wait, the run is killed after a second and the test fails.)
TEST(MagtopngCli, AFifoIsRefusedWithoutWaiting) {
    test::sandbox box;
    box.write("one.mag", good_mag());
    ASSERT_EQ(mkfifo(box.path("pipe.mag").c_str(), 0644), 0);
    mtest::run_options opt;
    opt.signal = SIGKILL;
    opt.signal_after_ms = 1000;
    const mtest::result r = mtest::run_magtopng(box, {"pipe.mag", "one.mag"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "magtopng: pipe.mag: not a regular file\n");
    EXPECT_EQ(box.files(), (strings{"one.mag", "one.mag.png", "pipe.mag"}));
}

// A write that fails (here at a file-size limit) leaves no PNG and no
// temporary file, and an earlier PNG of that name as it was.
TEST(MagtopngCli, AFailedWriteLeavesNothing) {
    test::mag_fields f;
    f.x1 = 999;
    f.y1 = 999;
    for (int i = 0; i < 1000 * 1000; ++i) f.pixels.push_back(static_cast<uint8_t>(i * 7 % 13 + i / 999 % 3));
    for (bool earlier : {false, true}) {
        test::sandbox box;
        box.write("big.mag", test::write_mag(f).bytes);
        if (earlier) box.write("big.mag.png", "an earlier picture");
        mtest::run_options lim;
        lim.file_size = 1000;
        const mtest::result r = mtest::run_magtopng(box, {"big.mag"}, lim);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "magtopng: big.mag: cannot write big.mag.png: File too large\n");
        EXPECT_EQ(box.files(), earlier ? (strings{"big.mag", "big.mag.png"}) : strings{"big.mag"});
        if (earlier) {
            EXPECT_EQ(box.read("big.mag.png"), "an earlier picture");
        }
    }
}

// SIGTERM in the middle of a batch: the program ends by the signal after
// the file it was converting, whose PNG is complete; no temporary file is
// left, and the files after it are not converted. Sixteen inputs, so that a
// loaded machine still has some left when the signal comes.
TEST(MagtopngCli, AStopSignalLeavesNoPartialPng) {
    test::mag_fields f;
    f.x1 = 2999;
    f.y1 = 1999;
    uint32_t noise = 1;
    for (int i = 0; i < 3000 * 2000; ++i) {
        noise = noise * 1103515245u + 12345u;
        f.pixels.push_back(static_cast<uint8_t>(noise >> 28));
    }
    const std::string big = test::write_mag(f).bytes;
    test::sandbox box;
    strings inputs;
    for (char c = 'a'; c < 'a' + 16; ++c) inputs.push_back(std::string(1, c) + ".mag");
    for (const std::string& name : inputs) box.write(name, big);
    mtest::run_options opt;
    opt.signal = SIGTERM;
    opt.signal_after_ms = 200;
    const mtest::result r = mtest::run_magtopng(box, inputs, opt);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    int pngs = 0;
    for (const std::string& name : box.files()) {
        EXPECT_NE(name[0], '.') << "temporary file left: " << name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
            ++pngs;
            EXPECT_EQ(mtest::read_png(box.read(name)).error, "") << name;
        }
    }
    EXPECT_LT(pngs, static_cast<int>(inputs.size()));
}

TEST(MagtopngCli, WhereThePngGoes) {
    test::sandbox box;
    mkdir(box.path("in").c_str(), 0755);
    mkdir(box.path("in2").c_str(), 0755);
    for (const char* name : {"in/pic.mag", "in/plain", "in/two.dots.mag", "in2/pic.mag", "in/.hidden"})
        box.write(name, good_mag());

    // Beside each input: its name with .png added, the rule of every
    // preview, so that a picture pic.png the MAG file came from keeps its name.
    box.write("in/pic.png", "the picture pic.mag was made from");
    mtest::result r = mtest::run_magtopng(box, {"in/pic.mag", "in/plain", "in/two.dots.mag", "in/.hidden"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"in/pic.mag.png", "in/plain.png", "in/two.dots.mag.png", "in/.hidden.png"})
        EXPECT_TRUE(box.exists(name)) << name;
    EXPECT_EQ(box.read("in/pic.png"), "the picture pic.mag was made from");

    // Into -o DIR, made with its parents when missing; a second input of
    // the same name is refused, not overwritten.
    r = mtest::run_magtopng(box, {"-o", "out/png", "in/pic.mag", "in2/pic.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "magtopng: in2/pic.mag: the PNG would be out/png/pic.mag.png, which an earlier input already wrote\n");
    EXPECT_TRUE(box.exists("out/png/pic.mag.png"));

    // Two spellings of one output are one output.
    r = mtest::run_magtopng(box, {"in/pic.mag", "./in/pic.mag", "in/../in/pic.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "magtopng: ./in/pic.mag: the PNG would be ./in/pic.mag.png, which an earlier input already wrote\n"
                     "magtopng: in/../in/pic.mag: the PNG would be in/../in/pic.mag.png, which an earlier input "
                     "already wrote\n");

    // A name near the system's limit of 255 bytes: the temporary name is
    // shorter than the PNG's own.
    const std::string long_name = std::string(244, 'n') + ".mag";
    box.write(long_name, good_mag());
    r = mtest::run_magtopng(box, {long_name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(box.exists(long_name + ".png"));

    // A folder where the PNG would go: refused before anything is written.
    mkdir(box.path("in/folder.mag.png").c_str(), 0755);
    box.write("in/folder.mag", good_mag());
    r = mtest::run_magtopng(box, {"in/folder.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "magtopng: in/folder.mag: cannot create a file beside in/folder.mag.png: Is a directory\n");
    EXPECT_TRUE(std::filesystem::is_empty(box.path("in/folder.mag.png")));

    // A MAG file is never replaced by its own picture, whatever leads there.
    box.write("odd.mag", good_mag());
    ASSERT_EQ(symlink("odd.mag", box.path("odd.mag.png").c_str()), 0);
    r = mtest::run_magtopng(box, {"odd.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "magtopng: odd.mag: the PNG would replace the input itself\n");
    EXPECT_EQ(box.read("odd.mag"), good_mag());
}

}  // namespace
