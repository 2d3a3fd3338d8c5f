// The command line: usage errors end with status 2 before anything is
// written; --help and --version; tulve looked for beside anytomag, then on
// PATH.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

TEST(CommandLine, UsageErrorsEndWithStatus2) {
    struct usage_case {
        std::vector<std::string> args;
        const char* says;  // in the message on standard error
    };
    const usage_case cases[] = {
        {{}, "INPUT is required"},
        {{"--fit", "640", "a.png"}, "--fit 640: expected WIDTHxHEIGHT"},
        {{"--fill", "0x400", "a.png"}, "--fill 0x400: tulve takes pictures of 1 to 10920 pixels wide and 1 to 32767"},
        {{"--size", "10921x10", "a.png"}, "1 to 10920 pixels wide"},
        {{"--fit", "640x32768", "a.png"}, "1 to 32767 lines high"},
        {{"--fit", "64x40", "--pc98", "a.png"}, "excludes"},
        {{"--keep-size", "--pc98", "a.png"}, "excludes"},
        {{"--size", "64x40", "--keep-size", "a.png"}, "excludes"},
        {{"--kernel", "box", "a.png"}, "--kernel"},
        {{"--background", "pink", "a.png"}, "--background pink: expected #rrggbb or one of black, white"},
        {{"--background", "#12345", "a.png"}, "--background #12345"},
        {{"--colors", "4", "a.png"}, "--colors"},
        {{"--icon", "0", "a.png"}, "--icon"},
        {{"-j", "0", "a.png"}, "-j"},
        {{"--memo", "missing.txt", "a.png"}, "--memo"},
        {{"--memo", "a.png", "--no-memo", "a.png"}, "excludes"},
        {{"-q", "-v", "a.png"}, "excludes"},
        {{"--frobnicate", "a.png"}, "--frobnicate"},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(c.says);
        test::sandbox box, tmp;
        write_picture(box.path("a.png"), filled(8, 8, {1, 2, 3}));
        const result r = run(box.dir(), c.args, environment(tmp.dir()));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.files(), std::vector<std::string>{"a.png"});
    }
}

// A word the user brought from tulve, a misspelt option, a missing value:
// each told with what to write instead, before anything is done.
TEST(CommandLine, MessagesPointToWhatToWrite) {
    struct message_case {
        std::vector<std::string> args;
        const char* says;  // the first line on standard error
    };
    const message_case cases[] = {
        {{"/8", "a.png"}, "/8 is a switch of tulve; anytomag's option is --colors 8"},
        {{"a.png", "/g"}, "/g is a switch of tulve; anytomag's option is --natural"},
        {{"a.png", "/Ppal.txt"}, "/Ppal.txt is a switch of tulve; anytomag's option is --palette pal.txt"},
        {{"/M", "a.png"}, "/M is a switch of tulve; anytomag's option is --no-memo"},
        {{"-8", "a.png"}, "-8 is a switch of tulve; anytomag's option is --colors 8"},
        {{"/I002", "a.png"}, "/I002 is a switch of tulve; anytomag's option is --icon 2"},
        {{"/A", "a.png"}, "/A is tulve's switch to show a file's attributes, which anytomag has not: run tulve FILE /A"},
        {{"--pc-98", "a.png"}, "--pc-98 is no option of anytomag; did you mean --pc98?"},
        {{"--prev", "a.png"}, "--prev is no option of anytomag; did you mean --preview?"},
        {{"--colrs=8", "a.png"}, "--colrs is no option of anytomag; did you mean --colors?"},
        {{"--frobnicate", "a.png"}, "The following argument was not expected: --frobnicate"},
        {{"--palette", "nopal.txt", "a.png"}, "--palette: nopal.txt: cannot open: No such file or directory"},
        {{"a.png", "-o"}, "-o needs a value after it: -o DIR"},
        {{"-o", "--preview", "a.png"}, "-o needs a value after it: -o DIR"},
        {{"a.png", "--icon"}, "--icon needs a value after it: --icon N"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.says);
        test::sandbox box, tmp;
        write_picture(box.path("a.png"), filled(8, 8, {1, 2, 3}));
        const result r = run(box.dir(), c.args, environment(tmp.dir()));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "anytomag: " + std::string(c.says) + "\nRun with --help for more information.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.files(), std::vector<std::string>{"a.png"});
    }
}

// The docs' spelling of --colors and its short form are the same option.
TEST(CommandLine, ColoursIsColors) {
    std::vector<std::string> mags;
    for (const std::vector<std::string>& spelling :
         {std::vector<std::string>{"--colors", "8"}, {"--colours", "8"}, {"--colour=8"}}) {
        SCOPED_TRACE(spelling.front());
        test::sandbox box, tmp;
        write_picture(box.path("a.png"), gradient(40, 30, 1));
        std::vector<std::string> args = spelling;
        args.push_back("a.png");
        const result r = run(box.dir(), args, environment(tmp.dir()));
        EXPECT_EQ(r.status, 0) << r.err;
        mags.push_back(box.read("a.mag"));
        const mag_picture m = decode(mags.back());
        ASSERT_EQ(m.error, "");
        std::set<uint32_t> colours(m.rgb.begin(), m.rgb.end());
        EXPECT_LE(colours.size(), 8u);
    }
    EXPECT_EQ(mags[1], mags[0]);
    EXPECT_EQ(mags[2], mags[0]);
}

// -o makes its folder as mkdir -p does; a file in its way is a usage error.
TEST(CommandLine, OutputFolderIsMade) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), filled(8, 8, {1, 2, 3}));
    const result r = run(box.dir(), {"-o", "mags/new", "a.png"}, environment(tmp.dir()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 22), "a.png -> mags/new/a.ma");
    EXPECT_TRUE(box.exists("mags/new/a.mag"));

    const result file = run(box.dir(), {"-o", "a.png/x", "a.png"}, environment(tmp.dir()));
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.err.find("anytomag: -o a.png/x: cannot make the folder: "), std::string::npos) << file.err;
}

TEST(CommandLine, HelpAndVersion) {
    test::sandbox box, tmp;
    const result help = run(box.dir(), {"--help"}, environment(tmp.dir()));
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--fit", "--fill", "--size", "--pc98", "--keep-size", "--kernel", "--background", "--colors",
                               "--natural", "--memo", "--no-memo", "--palette", "--icon", "-o", "--dos-names", "--preview",
                               "-j", "--quiet", "--verbose", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const result version = run(box.dir(), {"--version"}, environment(tmp.dir()));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "anytomag " TULVE_VERSION "\n");
}

// The default -j is the number of processors the program may run on, as
// taskset or a container's limit leaves them, not all the machine has.
TEST(CommandLine, DefaultJobsFollowTheAffinityMask) {
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&two);
    int n = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++n;
    const int expected = CPU_COUNT(&two);
    // The program inherits the mask of the thread that starts it.
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    test::sandbox box, tmp;
    const result help = run(box.dir(), {"--help"}, environment(tmp.dir()));
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-j N:UINT in [1 - 1024]=" + std::to_string(expected) + " "), std::string::npos)
        << help.out;
}

// Without tulve beside it or on PATH the run ends at once with one clear
// message.
TEST(CommandLine, MissingTulveIsNamed) {
    test::sandbox box, tmp;
    namespace fs = std::filesystem;
    fs::copy_file(ANYTOMAG_BINARY, box.path("anytomag"));
    write_picture(box.path("a.png"), filled(8, 8, {1, 2, 3}));
    std::vector<std::string> env = environment(tmp.dir());
    env[2] = "PATH=" + box.path("nowhere");
    // The copy has no tulve beside it.
    const result r = run_program(box.path("anytomag"), box.dir(), {"a.png"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "anytomag: tulve not found: looked beside anytomag (" + box.dir() +
                         ") and on PATH; install tulve with anytomag\n");
    EXPECT_FALSE(box.exists("a.mag"));
    EXPECT_TRUE(tmp.files().empty());

    // The tulve on PATH does.
    env[2] = "PATH=" + box.path("nowhere") + ":" + fs::path(ANYTOMAG_BINARY).parent_path().parent_path().string();
    const result found = run_program(box.path("anytomag"), box.dir(), {"a.png"}, env);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(box.exists("a.mag"));
}

// -q prints errors only; -v adds tulve's own console, in UTF-8.
TEST(CommandLine, QuietAndVerbose) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), filled(8, 8, {1, 2, 3}));
    box.write("b.png", "broken");
    const result quiet = run(box.dir(), {"-q", "-j", "1", "a.png", "b.png"}, environment(tmp.dir()));
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_NE(quiet.err.find("anytomag: b.png: cannot read the picture: "), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("in.png"), std::string::npos) << quiet.err;

    const result verbose = run(box.dir(), {"-v", "--fixed-palette", "a.png"}, environment(tmp.dir()));
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out,
              "a.png -> a.mag (8 x 8, " + std::to_string(box.read("a.mag").size()) + " bytes)\n"
              "    BMP & ICO to MAG converter 'TULVE' Ver" TULVE_VERSION "\n"
              "    Free software for PC-98 picture preparation\n"
              "    MACHINE=TEST, USER=tester           , TMP=./\n"
              "    ﾌｧｲﾙ名 = picture.bmp\n"
              "    BMPﾌｧｲﾙ (Windowsﾀｲﾌﾟ)  ﾋﾞｯﾄ幅 = 24, 画像ｻｲｽﾞ= 8×8, ﾊﾟﾚｯﾄ数 = 0\n"
              "    done.\n"
              "1 converted, 0 failed\n");
}

}  // namespace

namespace {

// On a terminal a progress bar is redrawn below the lines and cleared at the
// end; in a pipe there are plain lines only (the tests above).
TEST(CommandLine, ProgressBarOnATerminal) {
    test::sandbox box, tmp;
    for (const char* name : {"a.png", "b.png", "c.png"}) write_picture(box.path(name), filled(8, 8, {1, 2, 3}));
    const result r = run_on_terminal(box.dir(), {"-j", "1", "a.png", "b.png", "c.png"}, environment(tmp.dir()));
    EXPECT_EQ(r.status, 0) << r.err;
    // The times depend on the machine's speed: checked up to them.
    EXPECT_NE(r.out.find("\r[------------------------] 0/3  0:0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" elapsed  a.png\x1b[K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r[################--------] 2/3  0:0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" left  c.png\x1b[K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\x1b[Kc.png -> c.mag (8 x 8, "), std::string::npos) << r.out;
    const std::string end = "\r\x1b[K3 converted, 0 failed\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), end.size())), end) << r.out;
}

}  // namespace
