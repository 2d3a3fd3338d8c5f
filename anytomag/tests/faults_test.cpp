// anytomag's promises under faults: it never hangs, never reports a failure
// as a success, replaces a MAG file and its preview together or not at all,
// gives every input its own line and keeps earlier outputs whatever stops
// it. Each case is a run of the built program from outside.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run.h"
#include "test_pictures/images.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

using namespace anytomag_test;
using args = std::vector<std::string>;
namespace fs = std::filesystem;

// The folders made directly in `/` while it lives.
class root_watch {
public:
    root_watch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, "/", IN_CREATE | IN_ONLYDIR);
    }
    ~root_watch() {
        if (fd_ >= 0) close(fd_);
    }
    root_watch(const root_watch&) = delete;
    root_watch& operator=(const root_watch&) = delete;
    bool watching() const { return fd_ >= 0; }
    std::vector<std::string> made() const {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if ((e->mask & IN_ISDIR) && e->len > 0) names.emplace_back(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        return names;
    }

private:
    int fd_;
};

struct input_case {
    const char* name;
    std::function<args(const test::sandbox&)> prepare;
    bool tmpdir_missing;
    int status;
    std::vector<std::string> err_has, out_has;
};

// The shared palette's chooser reads the inputs as their conversions do:
// what a conversion refuses at once, the chooser never waits for, and
// without the batch's folder it writes nowhere.
TEST(Faults, TheSharedPaletteTakesTheConversionsInputChecks) {
    const input_case cases[] = {
        {"a FIFO and a link to /dev/zero",
         [](const test::sandbox& box) {
             write_picture(box.path("a.png"), gradient(40, 30, 1));
             write_picture(box.path("b.png"), gradient(40, 30, 2));
             mkfifo(box.path("fifo.png").c_str(), 0600);
             symlink("/dev/zero", box.path("zero.png").c_str());
             return args{"--shared-palette", "a.png", "fifo.png", "zero.png", "b.png"};
         },
         false,
         1,
         {"anytomag: fifo.png: not a regular file\n", "anytomag: zero.png: not a regular file\n"},
         {"a.png -> a.mag", "b.png -> b.mag", "2 converted, 2 failed\n"}},
        {"TMPDIR missing",
         [](const test::sandbox& box) {
             write_picture(box.path("a.png"), gradient(40, 30, 1));
             return args{"--shared-palette", "a.png"};
         },
         true,
         1,
         {"anytomag: a.png: cannot make a private folder in "},
         {"0 converted, 1 failed\n"}},
    };
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box, tmp;
        const args a = c.prepare(box);
        const root_watch root;
        ASSERT_TRUE(root.watching());
        bool in_time = false;
        const result r = run(box.dir(), a, environment(c.tmpdir_missing ? tmp.path("missing") : tmp.dir()),
                             [&](pid_t pid) { in_time = ended_in_time(pid); });
        ASSERT_TRUE(in_time) << "hung";
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& s : c.err_has) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        for (const std::string& s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        EXPECT_EQ(root.made(), std::vector<std::string>{});
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
    }
}

// An input refused before its conversion (here as the second writer of
// one output) has no say in the palette of the others.
TEST(Faults, RefusedInputsDoNotShapeTheSharedPalette) {
    std::string mag[2];
    const args inputs[2] = {{"noise.png", "c.png"}, {"noise.png", "c.png", "c.png", "c.png"}};
    for (int k = 0; k < 2; ++k) {
        test::sandbox box, tmp;
        write_picture(box.path("noise.png"), gradient(64, 64, 3));
        write_picture(box.path("c.png"), halves(64, 64, {230, 40, 40}, {250, 200, 20}));
        args a{"--shared-palette"};
        a.insert(a.end(), inputs[k].begin(), inputs[k].end());
        const result r = run(box.dir(), a, environment(tmp.dir()));
        EXPECT_EQ(r.status, k == 0 ? 0 : 1) << r.err;
        mag[k] = box.read("noise.mag");
    }
    EXPECT_EQ(mag[0], mag[1]);
}

// An icon past the last of an icon file is refused with tulve's own
// message on every path, never taken for the first icon.
TEST(Faults, AnIconPastTheLastIsRefusedOnEveryPath) {
    namespace img = test::img;
    const img::icon_fields icon{16, 16, 16, img::target16(), std::vector<uint32_t>(256, 12), {}};
    const args paths[] = {{}, {"--auto-palette"}, {"--shared-palette"}, {"--dither", "fs"}, {"--pc98"}, {"--size", "8x8"}};
    std::string refusal;
    for (const args& options : paths) {
        SCOPED_TRACE(options.empty() ? "tulve's own path" : options[0]);
        test::sandbox box, tmp;
        box.write("three.ico", img::ico({icon, icon, icon}));
        args a = options;
        a.insert(a.end(), {"--icon", "9", "three.ico"});
        const result r = run(box.dir(), a, environment(tmp.dir()));
        EXPECT_EQ(r.status, 1) << r.err;
        if (refusal.empty()) refusal = r.err;
        EXPECT_EQ(r.err, refusal);
        EXPECT_FALSE(box.exists("three.mag"));
    }
    EXPECT_NE(refusal.find("anytomag: three.ico: tulve: "), std::string::npos) << refusal;
}

// A name with a line feed, a control character or bytes that are not
// UTF-8 is quoted as GNU ls quotes it: each input keeps one line, and no
// name moves the terminal's cursor.
TEST(Faults, UnusualNamesAreQuoted) {
    struct name_case {
        std::string name, shown;
    };
    const name_case cases[] = {
        {"a\nb.png", "'a'$'\\n''b.png'"},
        {"\x1b[2Jc.png", "$'\\033''[2Jc.png'"},
        {"d\xff.png", "'d'$'\\377''.png'"},
        {"e\xf8\x80\x80.png", "'e'$'\\370\\200\\200''.png'"},
        {"it's\t.png", "'it'\\''s'$'\\t''.png'"},
        {"caf\xc3\xa9 ok.png", "caf\xc3\xa9 ok.png"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.shown);
        test::sandbox box, tmp;
        write_picture(box.path("x.png"), gradient(8, 8, 1));
        fs::rename(box.path("x.png"), box.path(c.name));
        const result r = run(box.dir(), {"--", c.name, "missing" + c.name}, environment(tmp.dir()));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        const std::string mag = c.shown.substr(0, c.shown.rfind(".png")) + ".mag" + c.shown.substr(c.shown.rfind(".png") + 4);
        EXPECT_EQ(r.out, c.shown + " -> " + mag + " (8 x 8, " + std::to_string(box.read(c.name.substr(0, c.name.size() - 4) + ".mag").size()) + " bytes)\n1 converted, 1 failed\n");
    }
}

// An output that is a link is replaced by the rename, not its target: two
// inputs whose outputs are a link and its target are not one output.
TEST(Faults, AnOutputLinkIsNotItsTarget) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), gradient(8, 8, 1));
    write_picture(box.path("b.png"), gradient(8, 8, 2));
    box.write("b.mag", "the earlier MAG file");
    symlink("b.mag", box.path("a.mag").c_str());
    const result r = run(box.dir(), {"a.png", "b.png"}, environment(tmp.dir()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 converted, 0 failed\n"), std::string::npos) << r.out;
    struct stat st {};
    ASSERT_EQ(lstat(box.path("a.mag").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(decode(box.read("b.mag")).error, "");
}

// A picture far beyond the screen, kept at its size, gets its own colours
// from a sample of it and tulve's dither as tulve reads it (the memory of
// a fixed palette's conversion, measured in make bench).
TEST(Faults, ALargePictureGetsItsOwnColoursFromASample) {
    test::sandbox box, tmp;
    write_picture(box.path("large.png"), halves(2400, 1000, {204, 34, 34}, {34, 51, 204}));
    const result r = run(box.dir(), {"--keep-size", "large.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("large.png -> large.mag (2400 x 1000, "), std::string::npos) << r.out;
    const mag_picture m = decode(box.read("large.mag"));
    ASSERT_EQ(m.error, "");
    // Each half one colour of the palette chosen for it, not a dither of
    // fixed colours.
    for (int y = 0; y < 1000; y += 97)
        for (int x = 0; x < 1200; x += 101) {
            EXPECT_EQ(m.at(x, y), m.at(0, 0));
            EXPECT_EQ(m.at(1200 + x, y), m.at(2399, 999));
        }
    EXPECT_NE(m.at(0, 0), m.at(2399, 999));
}

// A tulve beside a copy of anytomag that on its first conversion runs
// `first` and, when it is to hang, tells its process id and waits; it runs
// the real tulve otherwise.
struct tulve_stub {
    test::sandbox bin;
    std::string program;
    tulve_stub(const test::sandbox& box, const std::string& first, bool hang = true) : program(bin.path("anytomag")) {
        fs::copy_file(ANYTOMAG_BINARY, program);
        const std::string real = fs::path(ANYTOMAG_BINARY).parent_path().parent_path() / "tulve";
        const std::string pid = box.path("tulve.pid");
        const std::string wait = "echo $$ > \"" + pid + ".new\"\nmv \"" + pid + ".new\" \"" + pid + "\"\nexec sleep 600\n";
        bin.write("tulve", "#!/bin/sh\nif [ ! -e \"" + pid + "\" ]; then\n" + first + "\n" + (hang ? wait : ": > \"" + pid + "\"\n") +
                               "fi\nexec \"" + real + "\" \"$@\"\n");
        chmod(bin.path("tulve").c_str(), 0755);
    }
};

// The input checked is the input converted: another file renamed over its
// name meanwhile (here just before tulve starts) is not what tulve reads.
TEST(Faults, TheFileCheckedIsTheFileConverted) {
    namespace img = test::img;
    test::sandbox box, tmp;
    const tulve_stub stub(box, "mv \"" + box.path("other.bmp") + "\" \"" + box.path("a.bmp") + "\"", false);
    box.write("a.bmp", img::bmp_picture(24, 16, 8, std::vector<uint32_t>(16 * 8, 0xFF0000)));
    box.write("other.bmp", img::bmp_picture(24, 16, 8, std::vector<uint32_t>(16 * 8, 0x0000FF)));
    const result r = run_program(stub.program, box.dir(), {"a.bmp"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(box.exists("other.bmp"));
    const mag_picture m = decode(box.read("a.mag"));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.at(0, 0), 0xFF0000u);
}

// A tulve that ends well without writing the MAG file: the line says that
// file is missing, not that the output cannot be written.
TEST(Faults, AMissingMagFileFromTulveIsSaidSo) {
    test::sandbox box, tmp;
    const tulve_stub stub(box, "exit 0", false);
    write_picture(box.path("a.png"), gradient(8, 8, 1));
    const result r = run_program(stub.program, box.dir(), {"a.png"}, environment(tmp.dir()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "anytomag: a.png: tulve's MAG file cannot be decoded: cannot open: No such file or directory\n");
    EXPECT_FALSE(box.exists("a.mag"));
}

// A worker killed outright loses only its own input: the others are still
// converted, each with its line, and the killed worker's tulve goes too.
TEST(Faults, AKilledWorkerLosesOnlyItsInput) {
    test::sandbox box, tmp;
    const tulve_stub stub(box, "");
    for (const char* name : {"a.png", "c.png", "d.png"}) write_picture(box.path(name), gradient(40, 30, 1));
    long tulve = 0;
    bool in_time = false;
    const result r = run_program(stub.program, box.dir(), {"-j", "1", "a.png", "c.png", "d.png"},
                                 environment(tmp.dir()), [&](pid_t pid) {
                                     eventually([&] { return box.exists("tulve.pid"); });
                                     tulve = std::stol(box.read("tulve.pid"));
                                     for (long worker : children_of(pid)) kill(static_cast<pid_t>(worker), SIGKILL);
                                     in_time = ended_in_time(pid);
                                 });
    ASSERT_TRUE(in_time) << "hung";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("anytomag: a.png: its conversion process ended by signal 9\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("c.png -> c.mag (40 x 30, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("d.png -> d.mag (40 x 30, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 converted, 1 failed\n"), std::string::npos) << r.out;
    std::string state;
    eventually([&] {
        state = process_state(tulve);
        return state == "gone" || state == "Z";
    });
    EXPECT_TRUE(state == "gone" || state == "Z") << state;
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
}

// The batch killed outright, as the OOM killer does it: its workers end,
// and take their tulve and the batch's folder with them.
TEST(Faults, AKilledBatchTakesItsTulveAlong) {
    test::sandbox box, tmp;
    const tulve_stub stub(box, "trap '' INT TERM HUP");
    write_picture(box.path("a.png"), gradient(40, 30, 1));
    long tulve = 0;
    const result r = run_program(stub.program, box.dir(), {"a.png"}, environment(tmp.dir()), [&](pid_t pid) {
        eventually([&] { return box.exists("tulve.pid"); });
        tulve = std::stol(box.read("tulve.pid"));
        kill(pid, SIGKILL);
    });
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(eventually([&] { return process_state(tulve) == "gone"; })) << process_state(tulve);
    EXPECT_TRUE(eventually([&] { return names_in(tmp.dir()).empty(); }));
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
}

// An old MAG file that cannot be replaced (in a sticky folder, owned by
// another user) keeps its preview too: the two are replaced together.
TEST(Faults, AMagFileAndItsPreviewAreReplacedTogether) {
    ASSERT_EQ(geteuid(), 0u) << "needs root, to run anytomag as another user";
    test::sandbox box, tmp;
    write_picture(box.path("x.png"), gradient(40, 30, 1));
    box.write("x.mag", "the earlier MAG file");
    box.write("x.mag.png", "the earlier preview");
    chown(box.path("x.mag.png").c_str(), 65534, 65534);
    chmod(box.dir().c_str(), 01777);
    chmod(tmp.dir().c_str(), 0777);
    test::process_options p;
    p.argv = {ANYTOMAG_BINARY, "--preview", "x.png"};
    p.env = environment(tmp.dir());
    p.cwd = box.dir();
    p.as_nobody = true;
    const test::process_result r = test::run_process(p);
    ASSERT_NE(r.status, test::no_unprivileged_run) << "user nobody cannot reach the program here";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("anytomag: x.png: cannot write x.mag: "), std::string::npos) << r.err;
    EXPECT_EQ(box.read("x.mag"), "the earlier MAG file");
    EXPECT_EQ(box.read("x.mag.png"), "the earlier preview");
    EXPECT_EQ(box.files(), (std::vector<std::string>{"x.mag", "x.mag.png", "x.png"}));
}

// A MAG file whose preview cannot be made is published alone, and an
// earlier preview, which would show another picture, is removed; the line
// says so and the run fails. A MAG file that cannot be written either
// leaves both earlier files. Here tulve's file is one the preview's decoder
// refuses.
TEST(Faults, AMagFileWhosePreviewCannotBeMadeGoesAlone) {
    const std::string refused = "no picture the decoder takes";
    const std::string alone = "anytomag: x.png -> x.mag (40 x 30, " + std::to_string(refused.size()) +
                              " bytes), but no preview: preview x.mag.png: tulve's MAG file cannot be decoded: "
                              "not a MAG file (it does not begin with \"MAKI02  \")";
    const struct {
        const char* name;
        bool earlier, mag_folder;
        std::string err, out;
        std::vector<std::string> files;
    } cases[] = {
        {"no earlier preview", false, false, alone + "\n", "1 converted (1 without its preview), 0 failed\n",
         {"x.mag", "x.png"}},
        {"an earlier preview", true, false, alone + ", the earlier one removed\n",
         "1 converted (1 without its preview), 0 failed\n", {"x.mag", "x.png"}},
        {"a MAG file that cannot be written either", true, true,
         "anytomag: x.png: cannot write x.mag: cannot rename the finished file into place: Is a directory\n", "0 converted, 1 failed\n",
         {"x.mag", "x.mag.png", "x.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box, tmp, bin;
        const std::string program = bin.path("anytomag");
        fs::copy_file(ANYTOMAG_BINARY, program);
        const std::string real = fs::path(ANYTOMAG_BINARY).parent_path().parent_path() / "tulve";
        bin.write("tulve", "#!/bin/sh\n\"" + real + "\" \"$@\" || exit\nprintf '" + refused + "' > \"$2\"\n");
        chmod(bin.path("tulve").c_str(), 0755);
        write_picture(box.path("x.png"), gradient(40, 30, 1));
        if (c.mag_folder) mkdir(box.path("x.mag").c_str(), 0755);
        else box.write("x.mag", "the earlier MAG file");
        if (c.earlier) box.write("x.mag.png", "the earlier preview");
        const result r = run_program(program, box.dir(), {"--preview", "x.png"}, environment(tmp.dir()));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(box.files(), c.files);
        if (!c.mag_folder) EXPECT_EQ(box.read("x.mag"), refused);
        else EXPECT_EQ(box.read("x.mag.png"), "the earlier preview");
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
    }
}

// Lines that cannot be written are an error, as in every tool of the
// system: standard output on a full device.
TEST(Faults, AnOutputThatCannotBeWrittenIsAnError) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), gradient(40, 30, 1));
    const result r = run_program("/bin/sh", box.dir(), {"-c", "exec \"$0\" a.png > /dev/full", ANYTOMAG_BINARY},
                                 environment(tmp.dir()));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("anytomag: standard output: No space left on device\n"), std::string::npos) << r.err;
}

// A stop after an input failed: the summary counts the failure apart from
// what was never converted.
TEST(Faults, AStopAfterAFailureCountsBoth) {
    test::sandbox box, tmp;
    write_picture(box.path("big.png"), gradient(4000, 3000, 7));
    bool in_time = false;
    const result r = run(box.dir(), {"-j", "1", "missing.png", "big.png"}, environment(tmp.dir()), [&](pid_t pid) {
        // Once big.png's conversion has begun: its private folder exists.
        eventually([&] {
            const std::vector<std::string> batch = names_in(tmp.dir());
            return batch.size() == 1 && !names_in(tmp.path(batch[0])).empty();
        });
        kill(pid, SIGINT);
        in_time = ended_in_time(pid);
    });
    ASSERT_TRUE(in_time) << "hung";
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_NE(r.err.find("anytomag: missing.png: cannot open: No such file or directory\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("anytomag: interrupted: 0 converted, 1 failed, 1 not converted\n"), std::string::npos) << r.err;
}

// The shared palette reaches the workers whole: each of red, green and blue
// from its own byte.
TEST(Faults, TheSharedPaletteReachesTheWorkersWhole) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), halves(32, 8, {0, 255, 0}, {255, 0, 255}));
    write_picture(box.path("b.png"), halves(32, 8, {0, 0, 255}, {255, 255, 0}));
    const result r = run(box.dir(), {"--shared-palette", "--dither", "tulve", "a.png", "b.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    const mag_picture a = decode(box.read("a.mag")), b = decode(box.read("b.mag"));
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(a.at(0, 0), 0x00FF00u);
    EXPECT_EQ(a.at(31, 7), 0xFF00FFu);
    EXPECT_EQ(b.at(0, 0), 0x0000FFu);
    EXPECT_EQ(b.at(31, 7), 0xFFFF00u);
}

// Ctrl-Z while the shared palette is chosen suspends its chooser too; fg
// lets it go on.
TEST(Faults, JobControlReachesTheSharedPalettesChooser) {
    test::sandbox box, tmp;
    args a{"--shared-palette", "--pc98"};
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        write_picture(box.path(name), gradient(1600, 1200, i));
        a.push_back(name);
    }
    bool chooser_suspended = false, in_time = false;
    const result r = run(box.dir(), a, environment(tmp.dir()), [&](pid_t pid) {
        // Once the chooser reads its first picture: the one child, with a
        // private folder in the batch's.
        std::vector<long> chooser;
        eventually([&] {
            const std::vector<std::string> batch = names_in(tmp.dir());
            chooser = children_of(pid);
            return batch.size() == 1 && !names_in(tmp.path(batch[0])).empty() && chooser.size() == 1;
        });
        kill(pid, SIGTSTP);
        chooser_suspended = chooser.size() == 1 && eventually([&] { return process_state(chooser[0]) == "T"; });
        // The batch stops its children first and then itself: a SIGCONT
        // sent in between would be spent before the batch stops.
        eventually([&] { return process_state(pid) == "T"; });
        kill(pid, SIGCONT);
        in_time = ended_in_time(pid);
    });
    ASSERT_TRUE(in_time) << "hung";
    EXPECT_TRUE(chooser_suspended);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("12 converted, 0 failed\n"), std::string::npos) << r.out;
}

// A standard descriptor closed by the caller is no file of the batch's:
// with standard input closed it converts as ever, with standard output
// closed it converts and says the lines were lost, and no console line
// ever lands in a file it writes.
TEST(Faults, AClosedStandardDescriptor) {
    struct closed_case {
        const char* redirection;
        int status;
        std::string out, err;
    };
    const closed_case cases[] = {
        {"0<&-", 0, "2 converted, 0 failed\n", ""},
        {">&-", 1, "", "anytomag: standard output: Bad file descriptor\n"},
        {"2>&-", 0, "2 converted, 0 failed\n", ""},
    };
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.redirection);
        test::sandbox box, tmp;
        write_picture(box.path("a.png"), gradient(40, 30, 1));
        write_picture(box.path("b.png"), gradient(40, 30, 2));
        const result r = run_program("/bin/sh", box.dir(),
                                     {"-c", std::string("exec \"$0\" -j 1 --preview a.png b.png ") + c.redirection,
                                      ANYTOMAG_BINARY},
                                     environment(tmp.dir()));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.err, c.err);
        for (const char* mag : {"a.mag", "b.mag"}) EXPECT_EQ(decode(box.read(mag)).error, "") << mag;
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
    }
}

// While the shared palette is chosen, the progress bar names the picture
// being read.
TEST(Faults, TheProgressBarShowsTheSharedPaletteBeingChosen) {
    test::sandbox box, tmp;
    for (const char* name : {"a.png", "b.png"}) write_picture(box.path(name), gradient(16, 16, 1));
    const result r = run_on_terminal(box.dir(), {"--shared-palette", "a.png", "b.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" elapsed  choosing the shared palette: a.png\x1b[K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" elapsed  choosing the shared palette: b.png\x1b[K"), std::string::npos) << r.out;
}

// The progress bar fits a narrow terminal, with the last column free so
// that it never wraps.
TEST(Faults, TheProgressBarFitsANarrowTerminal) {
    test::sandbox box, tmp;
    const std::string name = "a-picture-whose-name-is-longer-than-the-terminal.png";
    write_picture(box.path(name), gradient(8, 8, 1));
    const result r = run_program("/bin/sh", box.dir(), {"-c", "stty cols 40 <&1 && exec \"$0\" \"$1\"", ANYTOMAG_BINARY, name},
                                 environment(tmp.dir()), nullptr, true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t bars = 0;
    for (std::size_t at = r.out.find('\r'); at != std::string::npos; at = r.out.find('\r', at + 1)) {
        const std::size_t end = r.out.find("\x1b[K", at);
        if (end == std::string::npos || end == at + 1) continue;
        ++bars;
        EXPECT_EQ(end - at - 1, 39u) << r.out.substr(at + 1, end - at - 1);
    }
    EXPECT_GT(bars, 0u) << r.out;
}

}  // namespace
