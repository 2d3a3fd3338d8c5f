// The command line, the name tests, the files of a run and the refusals that
// keep the user's files safe, seen from outside: console bytes, exit status
// and the files left in the working directory.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/messages.h"
#include "platform/platform.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/phase1.h"

namespace {

using test::cp932;
using test::run_tulve;
using test::sandbox;
using strings = std::vector<std::string>;

std::string usage_text() {
    std::string s = cp932(driver::msg::usage_head);
    for (const char* line : driver::msg::usage_lines) s += cp932(line);
    return s;
}

// Messages that end the run through error() get their line end there.
std::string line(const char* text) { return cp932(text) + "\n"; }

std::string name_line(const std::string& name) { return cp932("ﾌｧｲﾙ名 = ") + name + "\n"; }

// A run that gets as far as the dispatch on an extension it does not know.
std::string unsupported_run(const std::string& name, const std::string& tmp = "") {
    return test::banner() + test::env_line(tmp) + name_line(name) +
           line(driver::msg::bad_extension);
}

// In-process run, for the settings that only a conversion would show.
int run_in_process(const strings& args) {
    strings store = {"tulve"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    return platform::main_entry(static_cast<int>(store.size()), argv.data(), driver::run);
}

void make_dir(const sandbox& box, const std::string& name) {
    ASSERT_EQ(mkdir(box.path(name).c_str(), 0700), 0) << name;
}

TEST(CommandLine, UsageText) {
    struct {
        strings args;
        int status;
    } cases[] = {
        {{}, 0},          {{"/?"}, 0},         {{"-?"}, 0},    {{"/?x"}, 0},
        {{"-?x"}, 0},     {{"/?", "A.BMP"}, 1}, {{"A.BMP", "-?"}, 1},
        {{"/"}, 1},       {{"-"}, 1},          {{"/X"}, 1},    {{"A.BMP", "/q"}, 1},
    };
    for (auto& c : cases) {
        sandbox box;
        auto r = run_tulve(box, c.args);
        std::string expected = test::banner();
        if (c.status == 1) expected += cp932(driver::msg::bad_parameter);
        expected += usage_text();
        EXPECT_EQ(r.out, expected) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_TRUE(box.files().empty());
    }
}

TEST(CommandLine, NineArgumentsAreAcceptedTenAreNot) {
    sandbox box;
    box.write("A.TXT", "x");
    strings args = {"A.TXT"};
    for (int i = 0; i < 8; ++i) args.push_back("/16");
    auto r = run_tulve(box, args);
    EXPECT_EQ(r.out, unsupported_run("A.TXT"));
    EXPECT_EQ(r.status, 1);

    args.push_back("/16");
    r = run_tulve(box, args);
    EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::bad_parameter) + usage_text());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.files(), strings{"A.TXT"});
}

// The source name PICT fails the name test, so these runs end before any
// file is opened and leave the settings as the command line made them.
TEST(CommandLine, SwitchSettings) {
    struct {
        strings args;
        int mag_color, gamma_flg, view_flg, icon_no, memo_flg;
    } cases[] = {
        {{"PICT"}, 16, 0, 0, 1, 0},
        {{"PICT", "/8x"}, 8, 0, 0, 1, 0},
        {{"PICT", "/8", "/16"}, 8, 0, 0, 1, 0},
        {{"PICT", "/16", "-8"}, 8, 0, 0, 1, 0},
        {{"PICT", "/1", "/16", "/1x"}, 16, 0, 0, 1, 0},
        {{"PICT", "/g", "-A"}, 16, -1, -1, 1, 0},
        {{"PICT", "/Gx", "/ax"}, 16, -1, -1, 1, 0},
        {{"PICT", "/I999"}, 16, 0, 0, 999, 0},
        {{"PICT", "/i0051"}, 16, 0, 0, 5, 0},
        {{"PICT", "/I005", "-I012"}, 16, 0, 0, 12, 0},
        {{"PICT", "/M"}, 16, 0, 0, 1, 1},
        {{"PICT", "/M", "/mmemo.txt"}, 16, 0, 0, 1, -1},
        {{"PICT", "/Mmemo.txt", "-m"}, 16, 0, 0, 1, 1},
    };
    for (auto& c : cases) {
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(run_in_process(c.args), 1) << what;
        EXPECT_EQ(driver::mag_color, c.mag_color) << what;
        EXPECT_EQ(driver::gamma_flg, c.gamma_flg) << what;
        EXPECT_EQ(driver::view_flg, c.view_flg) << what;
        EXPECT_EQ(driver::icon_no, c.icon_no) << what;
        EXPECT_EQ(driver::memo_flg, c.memo_flg) << what;
    }
}

TEST(CommandLine, NamesFromTheCommandLine) {
    run_in_process({"PICT", "A.MAG", "/Mmemo.txt", "B.MAG", "/Pa.txt", "-pb.txt"});
    EXPECT_STREQ(driver::name_input, "PICT");
    EXPECT_STREQ(driver::name_mag, "B.MAG");
    EXPECT_STREQ(driver::name_memo, "memo.txt");
    EXPECT_STREQ(driver::name_pallet, "b.txt");
    // The next run starts from the defaults again.
    run_in_process({"OTHER"});
    EXPECT_STREQ(driver::name_mag, "");
    EXPECT_STREQ(driver::name_memo, "");
    EXPECT_STREQ(driver::name_pallet, "");
}

TEST(CommandLine, BadIconNumber) {
    for (const char* sw : {"/I5", "/I12", "/I000", "/I", "-i1a2", "/I 12", "/I-12"}) {
        sandbox box;
        box.write("A.BMP", "x");
        auto r = run_tulve(box, {"A.BMP", "/I001", sw});
        EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::bad_icon_no)) << sw;
        EXPECT_EQ(r.status, 1) << sw;
        EXPECT_EQ(box.files(), strings{"A.BMP"}) << sw;
    }
}

TEST(CommandLine, PaletteSwitchNeedsAName) {
    sandbox box;
    box.write("b.txt", "");
    auto r = run_tulve(box, {"A.BMP", "/Pb.txt", "/P"});
    EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::no_pallet_name));
    EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, NamesLongerThanTheirFieldAreRefused) {
    std::string long_name = std::string(60, 'n') + ".BMP";  // 64 bytes
    for (const strings& args : {strings{long_name}, strings{"A.BMP", long_name},
                                strings{"A.BMP", "/M" + long_name},
                                strings{"A.BMP", "/P" + long_name}}) {
        sandbox box;
        box.write("A.BMP", "x");
        auto r = run_tulve(box, args);
        EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::name_too_long));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(box.files(), strings{"A.BMP"});
    }
    // 63 bytes fit.
    sandbox box;
    std::string name = std::string(59, 'n') + ".TXT";
    box.write(name, "x");
    auto r = run_tulve(box, {name});
    EXPECT_EQ(r.out, unsupported_run(name));
    EXPECT_EQ(box.files(), strings{name});
}

TEST(SourceName, WithoutExtensionNothingIsTouched) {
    for (const strings& args : {strings{"PICT", "OUT.MAG"}, strings{"A.B", "OUT.MAG"},
                                strings{"/8"}}) {
        sandbox box;
        box.write("OUT.MAG", "keep");
        box.write("PICT", "x");
        box.write("A.B", "x");
        auto r = run_tulve(box, args);
        EXPECT_EQ(r.out, test::banner() + line(driver::msg::bad_source_name));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(box.files(), (strings{"A.B", "OUT.MAG", "PICT"}));
        EXPECT_EQ(box.read("OUT.MAG"), "keep");
    }
}

// The memo buffer is the first memory a run asks for; without it the run
// ends before the source is opened.
TEST(Files, NoMemoryForTheMemo) {
    platform::fail_allocation_after(0);
    testing::internal::CaptureStdout();
    int status = run_in_process({"NONE.BMP", "/Mnone.txt"});
    std::string out = testing::internal::GetCapturedStdout();
    platform::fail_allocation_after(-1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, test::banner() + cp932(driver::msg::no_memo_area));
    EXPECT_EQ(driver::memo, nullptr);
}

// A scratch file that cannot be created ends the run with the files made so
// far left behind, so the default destination becomes visible.
TEST(SourceName, DefaultDestination) {
    for (const char* source : {".bmp", "PICT.BMP"}) {
        sandbox box;
        box.write(source, "x");
        make_dir(box, "%tulve%.pix");
        auto r = run_tulve(box, {source});
        EXPECT_EQ(r.out, test::banner() + test::env_line() + cp932(driver::msg::temp_open));
        EXPECT_EQ(r.status, 1);
        std::string dest = std::string(source, std::strlen(source) - 3) + "mag";
        EXPECT_EQ(box.files(), (strings{"%tulve%.pix", "%tulve%.rgb", source, dest}));
        EXPECT_EQ(box.read(dest), "");
        EXPECT_EQ(box.read("%tulve%.rgb"), "");
        EXPECT_EQ(box.read(source), "x");
    }
}

TEST(Files, UnsupportedExtensionDeletesWhatTheRunCreated) {
    sandbox box;
    box.write("PICT.TXT", "source");
    // Scratch files of these names are created over (so truncated) and
    // deleted again; the MAG file of an earlier run stays as it was.
    for (const char* f : {"PICT.mag", "%tulve%.rgb", "%tulve%.pix", "%tulve%.flb"}) {
        box.write(f, "old");
    }
    auto r = run_tulve(box, {"PICT.TXT"});
    EXPECT_EQ(r.out, unsupported_run("PICT.TXT"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.files(), (strings{"PICT.TXT", "PICT.mag"}));
    EXPECT_EQ(box.read("PICT.TXT"), "source");
    EXPECT_EQ(box.read("PICT.mag"), "old");
}

TEST(Files, ThirdNameIsTheDestination) {
    sandbox box;
    box.write("SRC.TXT", "x");
    make_dir(box, "%tulve%.pix");
    auto r = run_tulve(box, {"SRC.TXT", "A.MAG", "B.MAG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.files(), (strings{"%tulve%.pix", "%tulve%.rgb", "B.MAG", "SRC.TXT"}));
}

TEST(Files, SourceNotFound) {
    sandbox box;
    auto r = run_tulve(box, {"NONE.BMP"});
    EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::source_open));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(box.files().empty());
}

TEST(Files, DestinationNotCreated) {
    sandbox box;
    box.write("PICT.BMP", "x");
    auto r = run_tulve(box, {"PICT.BMP", "nodir/OUT.MAG"});
    EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::dest_create));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.files(), strings{"PICT.BMP"});
}

TEST(Files, AttributeRunCreatesNoDestination) {
    sandbox box;
    box.write("PICT.TXT", "x");
    box.write("PICT.mag", "keep");
    auto r = run_tulve(box, {"PICT.TXT", "/A"});
    EXPECT_EQ(r.out, unsupported_run("PICT.TXT"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.files(), (strings{"PICT.TXT", "PICT.mag"}));
    EXPECT_EQ(box.read("PICT.mag"), "keep");
}

// The scratch files go to TMP, with a separator added when it has none.
TEST(Files, ScratchDirectory) {
    sandbox box;
    make_dir(box, "tmp");
    struct {
        std::string value, shown;
    } cases[] = {
        {"tmp", "tmp/"},
        {"tmp/", "tmp/"},
        {box.path("tmp"), box.path("tmp") + "/"},
    };
    for (auto& c : cases) {
        box.write("PICT.BMP", "x");
        make_dir(box, "tmp/%tulve%.pix");
        test::run_options opt;
        opt.env = {"MACHINE=TEST", "USER=tester", "TMP=" + c.value};
        auto r = run_tulve(box, {"PICT.BMP"}, opt);
        EXPECT_EQ(r.out, test::banner() + test::env_line(c.shown) + cp932(driver::msg::temp_open));
        EXPECT_EQ(box.files(), (strings{"PICT.BMP", "PICT.mag", "tmp"})) << c.value;
        EXPECT_TRUE(box.exists("tmp/%tulve%.rgb")) << c.value;
        EXPECT_EQ(box.read("tmp/%tulve%.rgb"), "");
        ASSERT_EQ(unlink(box.path("tmp/%tulve%.rgb").c_str()), 0);
        ASSERT_EQ(rmdir(box.path("tmp/%tulve%.pix").c_str()), 0);
        ASSERT_EQ(unlink(box.path("PICT.mag").c_str()), 0);
    }
}

// Scratch paths are 63 bytes at most: a TMP of 51 bytes, 52 with its
// separator, is the longest that works.
TEST(Files, ScratchPathTooLong) {
    struct {
        std::string tmp;
        bool fits;
    } cases[] = {
        {std::string(51, 'd'), true},
        {std::string(51, 'd') + "/", true},
        {std::string(52, 'd'), false},
        {std::string(52, 'd') + "/", false},
        {std::string(100, 'd'), false},
    };
    for (auto& c : cases) {
        sandbox box;
        box.write("PICT.TXT", "x");
        std::string dir = c.tmp.substr(0, std::min<std::size_t>(c.tmp.size(), 60));
        if (dir.back() == '/') dir.pop_back();
        make_dir(box, dir);
        test::run_options opt;
        opt.env = {"MACHINE=TEST", "USER=tester", "TMP=" + c.tmp};
        auto r = run_tulve(box, {"PICT.TXT"}, opt);
        EXPECT_EQ(r.status, 1);
        std::string end = c.fits ? line(driver::msg::bad_extension) : cp932(driver::msg::temp_open);
        ASSERT_GE(r.out.size(), end.size());
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << c.tmp;
        // Nothing is deleted after a failed creation: the destination stays.
        strings left = {dir, "PICT.TXT"};
        if (!c.fits) left.push_back("PICT.mag");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(box.files(), left) << c.tmp;
        EXPECT_FALSE(box.exists(dir + "/%tulve%.rgb")) << c.tmp;
    }
}

TEST(Safety, DestinationThatIsTheSourceIsRefused) {
    struct {
        strings args;
        const char* link;  // "hard" or "soft": LINK.mag leads to PICT.BMP
    } cases[] = {
        {{"PICT.BMP", "PICT.BMP"}, nullptr},
        {{"PICT.BMP", "./sub/../PICT.BMP"}, nullptr},
        {{"PICT.BMP", "LINK.mag"}, "hard"},
        {{"PICT.BMP", "LINK.mag"}, "soft"},
        {{"LINK.mag"}, "soft"},  // the default destination is the source itself
    };
    for (auto& c : cases) {
        sandbox box;
        box.write("PICT.BMP", "precious");
        make_dir(box, "sub");
        if (c.link && !std::strcmp(c.link, "hard")) {
            ASSERT_EQ(link(box.path("PICT.BMP").c_str(), box.path("LINK.mag").c_str()), 0);
        } else if (c.link) {
            ASSERT_EQ(symlink("PICT.BMP", box.path("LINK.mag").c_str()), 0);
        }
        auto before = box.files();
        auto r = run_tulve(box, c.args);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::dest_is_source)) << what;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(box.read("PICT.BMP"), "precious") << what;
        EXPECT_EQ(box.files(), before) << what;
    }
}

// A link planted at a scratch name is not followed: its target is neither
// written nor created, and the run ends at the creation with nothing deleted.
TEST(Safety, LinkAtScratchNameIsNotFollowed) {
    for (bool dangling : {false, true}) {
        sandbox box;
        box.write("PICT.TXT", "x");
        if (!dangling) box.write("victim", "precious");
        ASSERT_EQ(symlink("victim", box.path("%tulve%.pix").c_str()), 0);
        auto r = run_tulve(box, {"PICT.TXT"});
        EXPECT_EQ(r.out, test::banner() + test::env_line() + cp932(driver::msg::temp_open));
        EXPECT_EQ(r.status, 1);
        strings left = {"%tulve%.pix", "%tulve%.rgb", "PICT.TXT", "PICT.mag"};
        if (!dangling) left.push_back("victim");
        EXPECT_EQ(box.files(), left);
        if (!dangling) {
            EXPECT_EQ(box.read("victim"), "precious");
        }
    }
}

TEST(Safety, ScratchFileInUseByAnotherRun) {
    sandbox box;
    box.write("PICT.TXT", "x");
    box.write("%tulve%.flb", "busy");
    int fd = open(box.path("%tulve%.flb").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    auto r = run_tulve(box, {"PICT.TXT"});
    close(fd);
    EXPECT_EQ(r.out, test::banner() + test::env_line() + cp932(driver::msg::temp_open));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.files(),
              (strings{"%tulve%.flb", "%tulve%.pix", "%tulve%.rgb", "PICT.TXT", "PICT.mag"}));
    EXPECT_EQ(box.read("%tulve%.flb"), "busy");
}

// A destination at a scratch name would be deleted with the scratch file.
TEST(Safety, ScratchFileThatIsTheDestination) {
    sandbox box;
    box.write("PICT.TXT", "x");
    auto r = run_tulve(box, {"PICT.TXT", "%tulve%.rgb"});
    EXPECT_EQ(r.out, test::banner() + test::env_line() + cp932(driver::msg::temp_open));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.files(), (strings{"%tulve%.rgb", "PICT.TXT"}));
}

// ---- Runs that reach the readers ----------------------------------------------

// A 2 x 2 picture, 24 bits.
std::string small_bmp() {
    return test::img::bmp_picture(24, 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
}

const std::string small_attributes = test::bmp_attributes(true, 24, 2, 2, 0);

// With /A the reader's attribute line is the last output: the silent exit
// prints nothing, not even a line end, and deletes nothing it did not create.
TEST(Conversion, AttributeRunShowsTheAttributesOnly) {
    for (const char* source : {"PICT.BMP", "PICT.Bmp", "PICT.dib", "PICT.RlE"}) {
        sandbox box;
        box.write(source, small_bmp());
        std::string dest = std::string(source, 5) + "mag";
        box.write(dest, "keep");
        auto r = run_tulve(box, {source, "/a"});
        EXPECT_EQ(r.out, test::banner() + test::env_line() + name_line(source) + small_attributes)
            << source;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(box.files(), (strings{source, dest}));
        EXPECT_EQ(box.read(dest), "keep");
    }
}

TEST(Conversion, IconExtensionChoosesTheIconReader) {
    for (const char* source : {"PICT.ICO", "pict.ico"}) {
        sandbox box;
        box.write(source, test::img::ico({test::img::icon_fields{}}));
        auto r = run_tulve(box, {source, "/A"});
        std::string listing = test::after_name_line(r.out, source);
        std::string count = cp932("ICOﾌｧｲﾙ  含まれるｱｲｺﾝの数 = 1\n");
        EXPECT_EQ(listing.substr(0, count.size()), count) << source;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(box.files(), strings{source});
    }
}

// A completed run: memo and palette lines before the environment line, the
// progress line ending in "done.", a MAG file and no scratch file left.
TEST(Conversion, CompletedRun) {
    sandbox box;
    box.write("PICT.BMP", small_bmp());
    box.write("memo.txt", "Hi\n");
    std::string pallet;
    for (int i = 0; i < 32; ++i) pallet += "0,0,0\n";
    box.write("p.txt", pallet);
    make_dir(box, "tmp");
    test::run_options opt;
    opt.env = {"MACHINE=TEST", "USER=tester", "TMP=tmp"};
    auto r = run_tulve(box, {"PICT.BMP", "/Mmemo.txt", "/Pp.txt"}, opt);
    EXPECT_EQ(r.status, 0);
    std::string head = test::banner() + "memo=Hi\n" +
                       cp932("ﾊﾟﾚｯﾄは p.txt のﾃﾞｰﾀを使用します。\n") + test::env_line("tmp/") +
                       name_line("PICT.BMP") + small_attributes + "Phase 1/3 .";
    std::string tail = cp932(driver::msg::writing) + cp932(driver::msg::done);
    ASSERT_GE(r.out.size(), head.size() + tail.size());
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_NE(r.out.find(cp932(driver::msg::phase2)), std::string::npos);
    EXPECT_NE(r.out.find(cp932(driver::msg::phase3)), std::string::npos);
    EXPECT_EQ(box.files(), (strings{"PICT.BMP", "PICT.mag", "memo.txt", "p.txt", "tmp"}));
    EXPECT_EQ(box.read("PICT.mag").substr(0, 8), "MAKI02  ");
    EXPECT_TRUE(box.exists("tmp") && !box.exists("tmp/%tulve%.rgb") &&
                !box.exists("tmp/%tulve%.pix") && !box.exists("tmp/%tulve%.flb"));
}

// Errors from the phases, before and after the working buffers exist, leave
// no scratch file, and no MAG file but the one that was there before.
TEST(Conversion, ErrorInAPhaseDeletesDestinationAndScratchFiles) {
    struct {
        std::string source;
        long file_size_limit;
    } cases[] = {
        {"BM", -1},           // the bitmap header cannot be read: level 0
        {small_bmp(), 40},    // the MAG file cannot be written: all buffers exist
    };
    for (auto& c : cases) {
        for (const bool earlier : {false, true}) {
            sandbox box;
            box.write("PICT.BMP", c.source);
            if (earlier) box.write("PICT.mag", "old");
            test::run_options opt;
            opt.file_size_limit = c.file_size_limit;
            auto r = run_tulve(box, {"PICT.BMP"}, opt);
            EXPECT_EQ(r.status, 1);
            ASSERT_FALSE(r.out.empty());
            EXPECT_EQ(r.out.back(), '\n');
            EXPECT_EQ(r.out.find(cp932(driver::msg::done)), std::string::npos);
            if (earlier) {
                EXPECT_EQ(box.files(), (strings{"PICT.BMP", "PICT.mag"}));
                EXPECT_EQ(box.read("PICT.mag"), "old");
            } else {
                EXPECT_EQ(box.files(), strings{"PICT.BMP"});
            }
        }
    }
}

}  // namespace
