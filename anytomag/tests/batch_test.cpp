// Many inputs at once: the same MAG files whatever -j, one failure not
// stopping the others, nothing left in TMPDIR, earlier MAG files kept whole
// through failures and interrupts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "run.h"
#include "support/harness.h"
#include "test_pictures/images.h"

namespace {

using namespace anytomag_test;
namespace img = test::img;

// 17 pictures of several kinds and 3 broken files, in a mixed order.
std::vector<std::string> write_inputs(const test::sandbox& box) {
    // Returns the names in command-line order. Broken names follow pic2, pic8 and pic14, so
    // failures fall between good inputs and not at the end.
    std::vector<std::string> names;
    const char* kinds[] = {".png", ".jpg", ".gif", ".webp", ".tif"};
    for (int i = 0; i < 17; ++i) {
        // The .bmp test comes first: i = 5 and 11 give bitmaps, while i = 7 gives kinds[2],
        // pic7.gif.
        const std::string name = "pic" + std::to_string(i) + (i % 6 == 5 ? ".bmp" : kinds[i % 5]);
        if (i % 6 == 5) {
            std::vector<uint32_t> rgb;
            // The unsigned product wraps, and the mask keeps 24 bits: scattered colours that are
            // the same on each run.
            for (int k = 0; k < 64 * 48; ++k) rgb.push_back((static_cast<uint32_t>(k) * 2654435761u) & 0xFFFFFF);
            box.write(name, img::bmp_picture(24, 64, 48, rgb));
        } else {
            // Widths run from 200 to 360, so the pictures differ in size as well as content.
            write_picture(box.path(name), gradient(200 + 10 * i, 150, i));
        }
        names.push_back(name);
        // Only the names are added here; the three files are written after the loop and must match
        // them.
        if (i % 6 == 2) names.push_back("broken" + std::to_string(i) + (i == 14 ? ".bmp" : ".png"));
    }
    box.write("broken2.png", "this is not a picture");
    // 16 bytes hold the PNG signature and the length and type of the first chunk, but no width or
    // height.
    box.write("broken8.png", encoded(gradient(50, 50, 1), ".png").substr(0, 16));
    // A 24-bit bitmap cut short: tulve's own read error.
    std::string cut = img::bmp_picture(24, 64, 64, std::vector<uint32_t>(64 * 64, 0x123456));
    // Half the file keeps the header but only about half of the 64 rows.
    box.write("broken14.bmp", cut.substr(0, cut.size() / 2));
    return names;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs the same 20 inputs with one job and with eight, into separate directories, and compares the
// results byte by byte.
TEST(Batch, ParallelRunWritesTheSameFilesAsOneAtATime) {
    // The second sandbox serves as TMPDIR, so leftovers there are not mixed up with inputs and
    // outputs.
    test::sandbox box, tmp;
    const std::vector<std::string> inputs = write_inputs(box);
    ASSERT_EQ(inputs.size(), 20u);
    ASSERT_EQ(mkdir(box.path("one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(box.path("eight").c_str(), 0755), 0);
    std::vector<std::string> one{"-j", "1", "--pc98", "-o", "one"}, eight{"-j", "8", "--pc98", "-o", "eight"};
    one.insert(one.end(), inputs.begin(), inputs.end());
    eight.insert(eight.end(), inputs.begin(), inputs.end());
    const result r1 = run(box.dir(), one, environment(tmp.dir()));
    const result r8 = run(box.dir(), eight, environment(tmp.dir()));
    for (const result* r : {&r1, &r8}) {
        // Three failures make the status 1 although 17 inputs were converted.
        EXPECT_EQ(r->status, 1);
        EXPECT_EQ(count(r->err, "anytomag: broken"), 3u) << r->err;
        // Three lines in all: a stray warning from a library or from tulve would raise the count.
        EXPECT_EQ(count(r->err, "\n"), 3u) << r->err;
        EXPECT_EQ(count(r->out, " -> "), 17u) << r->out;
        EXPECT_NE(r->out.find("\n17 converted, 3 failed\n"), std::string::npos) << r->out;
    }
    std::vector<std::string> mags;
    // rfind with position 0 tests the start of the name. The last extension is replaced, so
    // pic7.gif becomes pic7.mag.
    for (const std::string& in : inputs)
        if (in.rfind("broken", 0) != 0) mags.push_back(in.substr(0, in.rfind('.')) + ".mag");
    for (const std::string& mag : mags) {
        SCOPED_TRACE(mag);
        const std::string a = box.read("one/" + mag), b = box.read("eight/" + mag);
        EXPECT_EQ(a, b);
        // Two equally damaged files would also compare equal, so the bytes must decode as well.
        EXPECT_EQ(decode(a).error, "");
    }
    EXPECT_TRUE(tmp.files().empty());
}

// Pairs that would write one file: the second input fails, the first is
// converted; the source is never written.
TEST(Batch, SecondInputOfTheSameNameIsAnError) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), gradient(40, 30, 1));
    write_picture(box.path("a.jpg"), gradient(40, 30, 2));
    const std::string png = box.read("a.png");
    // The third input is the first one spelled differently, so a plain comparison of the output
    // names would miss the clash.
    const result r = run(box.dir(), {"-j", "1", "a.png", "a.jpg", "./a.png"}, environment(tmp.dir()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("anytomag: a.jpg: would write a.mag, which a.png writes already\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("anytomag: ./a.png: would write ./a.mag, which a.png writes already\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 converted, 2 failed"), std::string::npos);
    EXPECT_EQ(decode(box.read("a.mag")).width, 40);

    // The preview of a PNG input is NAME.mag.png: the input keeps its name.
    const result p = run(box.dir(), {"--preview", "a.png"}, environment(tmp.dir()));
    // a.mag is still there from the run above; success here shows that only clashes within one run
    // are refused, not files of an earlier run.
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(box.read("a.png"), png);
    EXPECT_TRUE(box.exists("a.mag.png"));

    // An output that is an input of the run is never written.
    box.write("b.mag", "a MAG file named as an input");
    const result m = run(box.dir(), {"b.mag"}, environment(tmp.dir()));
    EXPECT_EQ(m.status, 1);
    // The file is no valid MAG file either, so the exact text matters: it shows that the name was
    // refused, not the content.
    EXPECT_EQ(m.err, "anytomag: b.mag: would write b.mag, which is an input of this run\n");
    EXPECT_EQ(box.read("b.mag"), "a MAG file named as an input");
    EXPECT_TRUE(tmp.files().empty());
}

// Covers a file that is no picture at all and a bitmap that ends halfway through its rows. In both
// cases the old output must survive.
TEST(Batch, FailedConversionLeavesTheEarlierMagFile) {
    struct failing {
        const char* name;
        std::string bytes;
    };
    std::string cut = img::bmp_picture(24, 64, 64, std::vector<uint32_t>(64 * 64, 0x123456));
    cut.resize(cut.size() / 2);
    for (const failing& f : {failing{"old.png", "not a picture"}, failing{"old.bmp", cut}}) {
        SCOPED_TRACE(f.name);
        // Fresh directories for each case, so that the listings below hold nothing from the one
        // before.
        test::sandbox box, tmp;
        box.write(f.name, f.bytes);
        box.write("old.mag", "the earlier MAG file");
        const result r = run(box.dir(), {f.name}, environment(tmp.dir()));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(box.read("old.mag"), "the earlier MAG file");
        std::vector<std::string> left{f.name, "old.mag"};
        // Vectors compare position by position, and the order depends on the case: old.bmp sorts
        // before old.mag, old.png after it.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(box.files(), left);
        EXPECT_TRUE(tmp.files().empty());
    }
}

// Under a file-size limit a write fails like any other: anytomag's own
// bitmap for tulve, and tulve's scratch file (tulve inherits the ignored
// signal). The limit kills neither with its temporary files left.
TEST(Batch, FileSizeLimitIsAWriteError) {
    struct limited {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::vector<uint32_t> noise;
    for (uint32_t k = 0; k < 64 * 48; ++k) noise.push_back((k * 2654435761u) & 0xFFFFFF);
    const limited cases[] = {
        {"old.png", encoded(gradient(64, 64, 1), ".png"), "cannot write the bitmap for tulve: File too large"},
        {"old.bmp", img::bmp_picture(24, 64, 48, noise), "a file write error occurred\" while writing a row"},
    };
    for (const limited& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box, tmp;
        box.write(c.name, c.bytes);
        box.write("old.mag", "the earlier MAG file");
        const result r = run_with_file_limit(box.dir(), {"--fixed-palette", c.name}, environment(tmp.dir()), 1024);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("anytomag: " + std::string(c.name) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(box.read("old.mag"), "the earlier MAG file");
        std::vector<std::string> left{c.name, "old.mag"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(box.files(), left);
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
    }
}

// tulve's failure, in its words and in English; also when the caller
// leaves SIGCHLD ignored, which would lose tulve's exit status.
TEST(Batch, TulvesMessageInUtf8WithItsMeaning) {
    for (const bool child_signal_ignored : {false, true}) {
        SCOPED_TRACE(child_signal_ignored ? "SIGCHLD ignored" : "SIGCHLD at its default");
        test::sandbox box, tmp;
        std::string cut = img::bmp_picture(24, 64, 64, std::vector<uint32_t>(64 * 64, 0x123456));
        cut.resize(cut.size() / 2);
        box.write("cut.bmp", cut);
        test::process_options p;
        p.argv = {ANYTOMAG_BINARY, "--fixed-palette", "cut.bmp"};
        p.env = environment(tmp.dir());
        p.cwd = box.dir();
        p.own_group = true;
        p.ignore_child_signal = child_signal_ignored;
        const test::process_result r = test::run_process(p);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "anytomag: cut.bmp: tulve: ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b13) "
                         "(A pixel row of a 1-, 4-, 8- or 24-bit bitmap could not be read: the file "
                         "ends before its last row.)\n");
    }
}

// Interrupted: the conversions running are stopped, no partial MAG file and
// no private folder stay, and every MAG file is whole: an earlier one as it
// was, or one written complete before the interrupt.
TEST(Batch, InterruptLeavesWholeFilesOnly) {
    struct stop_case {
        const char* name;
        int signal;
        bool group;  // Ctrl-C reaches tulve too
        const char* tmp_base;
    };
    const stop_case cases[] = {
        {"Ctrl-C", SIGINT, true, nullptr},
        {"SIGTERM", SIGTERM, false, nullptr},
        {"SIGTERM, private folders on another file system", SIGTERM, false, "/dev/shm"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat shm {};
        // A system without this directory skips the case.
        if (c.tmp_base && stat(c.tmp_base, &shm) != 0) continue;
        test::sandbox box;
        std::string tmpdir;
        std::unique_ptr<test::sandbox> tmp;
        if (c.tmp_base) {
            tmpdir = c.tmp_base + std::string("/anytomag-test-XXXXXX");
            // mkdtemp replaces the X's in place, so tmpdir holds the real path afterwards.
            ASSERT_NE(mkdtemp(tmpdir.data()), nullptr);
        } else {
            // Held outside the branch so that the directory lasts until the checks at the end of
            // the case.
            tmp = std::make_unique<test::sandbox>();
            tmpdir = tmp->dir();
        }
        ASSERT_EQ(mkdir(box.path("out").c_str(), 0755), 0);
        // With two jobs for 40 inputs, the signal should find some pictures finished, some in work
        // and some not begun.
        std::vector<std::string> args{"-j", "2", "-o", "out"};
        const std::string big = encoded(gradient(1600, 1600, 3), ".png");
        const int inputs = 40;
        for (int i = 0; i < inputs; ++i) {
            const std::string name = "p" + std::to_string(i);
            box.write(name + ".png", big);
            // Each earlier file carries its own name, so one that ended up under another name
            // would be noticed.
            box.write("out/" + name + ".mag", "earlier " + name);
            args.push_back(name + ".png");
        }
        const result r = run(box.dir(), args, environment(tmpdir), [&](pid_t pid) {
            // Once the first picture is done, stop the rest.
            for (int waited = 0; waited < 20000; waited += 10) {
                // p0.mag begins as plain text, which does not decode; once it does, the first
                // output is in place. Polling gives up after 2000 sleeps of 10 ms, about 20
                // seconds, and the signal is sent anyway.
                if (decode(box.read("out/p0.mag")).error.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A negative pid addresses the whole process group, as a terminal does for Ctrl-C;
            // otherwise only the batch process gets the signal and has to stop its workers itself.
            kill(c.group ? -pid : pid, c.signal);
        });
        // The process must die of the signal itself, not exit with a status of its own.
        EXPECT_EQ(r.signal, c.signal) << r.status << r.err;
        EXPECT_NE(r.err.find("anytomag: interrupted: "), std::string::npos) << r.err;
        int whole = 0, earlier = 0;
        std::vector<std::string> left;
        for (const std::string& f : names_in(box.path("out"))) left.push_back(f);
        // Each output had an earlier file, so 40 names mean that none was lost and no partial file
        // was added.
        EXPECT_EQ(left.size(), static_cast<std::size_t>(inputs));
        for (int i = 0; i < inputs; ++i) {
            const std::string name = "p" + std::to_string(i);
            const std::string mag = box.read("out/" + name + ".mag");
            // The earlier text is tested first because it would not decode; whatever is neither
            // that text nor a whole MAG file is a torn write.
            if (mag == "earlier " + name) ++earlier;
            else if (decode(mag).error.empty()) ++whole;
            else ADD_FAILURE() << name << ".mag is neither the earlier file nor a whole MAG file";
        }
        // Both kinds must occur. With no whole file the signal came before any output, and with no
        // earlier one it came after the last, so the interrupt would have tested nothing.
        EXPECT_GE(whole, 1);
        EXPECT_GE(earlier, 1);
        EXPECT_EQ(names_in(tmpdir), std::vector<std::string>{});
        // rmdir removes only an empty directory, so leftovers reported above stay on disk to be
        // looked at.
        if (c.tmp_base) rmdir(tmpdir.c_str());
    }
}

}  // namespace

namespace {

// A second run over a folder meets the first run's MAG files and previews
// among its inputs (the shell's *): they are skipped with a note, no
// failure, and the pictures are converted again over their outputs. A MAG
// file is known by its first bytes, a preview by its name.
TEST(Batch, SecondRunOverAFolderSkipsMagFilesAndPreviews) {
    test::sandbox box, tmp;
    write_picture(box.path("coffee.png"), gradient(40, 30, 1));
    write_picture(box.path("rocket.jpg"), gradient(40, 30, 2));
    const result first = run(box.dir(), {"--preview", "-j", "1", "coffee.png", "rocket.jpg"}, environment(tmp.dir()));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string coffee = box.read("coffee.mag");
    box.write("old.dat", coffee);  // a MAG file by another name
    box.write("SHOT.MAG.PNG", box.read("rocket.mag.png"));
    const std::vector<std::string> all = box.files();
    const result second = run(box.dir(), [&] {
        std::vector<std::string> args{"--preview", "-j", "1"};
        args.insert(args.end(), all.begin(), all.end());
        return args;
    }(), environment(tmp.dir()));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out,
              "SHOT.MAG.PNG: skipped, the preview of a MAG file\n"
              "coffee.mag: skipped, a MAG file\n"
              "coffee.mag.png: skipped, the preview of a MAG file\n"
              "old.dat: skipped, a MAG file\n"
              "rocket.mag: skipped, a MAG file\n"
              "rocket.mag.png: skipped, the preview of a MAG file\n"
              "coffee.png -> coffee.mag, coffee.mag.png (40 x 30, " + std::to_string(coffee.size()) + " bytes)\n"
              "rocket.jpg -> rocket.mag, rocket.mag.png (40 x 30, " +
                  std::to_string(box.read("rocket.mag").size()) + " bytes)\n"
              "2 converted, 0 failed, 6 skipped\n");
    EXPECT_EQ(box.files(), all);  // no coffee.mag.mag, no old.mag
    EXPECT_EQ(box.read("coffee.mag"), coffee);
    EXPECT_TRUE(tmp.files().empty());
}

}  // namespace
