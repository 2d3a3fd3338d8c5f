// anytomag used as a hostile or unlucky user would: a libvips setting that
// starts threads, special files among the inputs, damaged and oversized
// pictures, signals at awkward moments. One row per case; every run is
// bounded, so a hang fails the row instead of the whole suite.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <thread>
#include <utility>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

// The CRC of a PNG chunk (type and data), as the format defines it.
uint32_t png_crc(const std::string& bytes) {
    // CRC-32 in its reflected form, one bit at a time: the register starts with all bits set,
    // takes each byte in at its low end, and is inverted on return. PNG readers compare this value
    // with the one stored after the chunk.
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        // char may be signed; without this cast a byte such as 0x89 would be sign-extended and
        // disturb the upper 24 bits of the register as well.
        const auto b = static_cast<unsigned char>(ch);
        c ^= b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// Overwrites four bytes in place, most significant first, the byte order of PNG numbers: 100000 is
// 0x000186A0 and becomes 00 01 86 A0. The string does not grow, so at + 4 must not exceed its
// size.
void put_be32(std::string& s, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// A small PNG whose header claims width x height: its IHDR, the first
// chunk, rewritten with a correct CRC.
std::string png_claiming(uint32_t width, uint32_t height) {
    std::string png = encoded(gradient(8, 8, 1), ".png");
    // The offsets follow from the layout of a PNG: 8 bytes of signature, 4 of chunk length and 4
    // of chunk type put the width at 16 and the height at 20. Five one-byte fields follow, so the
    // CRC is at 29.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    // Has to come after both sizes are written, since it covers them: 17 bytes from offset 12,
    // which are the 4 of the type and the 13 of the data. With a wrong CRC a reader could reject
    // the chunk as damaged before any limit on the size is tried.
    put_be32(png, 29, png_crc(png.substr(12, 17)));
    return png;
}

// A small JPEG whose frame header (SOF0) claims width x height.
std::string jpeg_claiming(uint16_t width, uint16_t height) {
    std::string jpg = encoded(filled(1, 1, {90, 120, 200}), ".jpg");
    // The marker is followed by two bytes of segment length and one of sample precision, so the
    // sizes begin five bytes after it.
    const std::size_t sof = jpg.find("\xFF\xC0");
    if (sof == std::string::npos) return jpg;
    // Height comes before width in a JPEG frame header, both high byte first. For 10920 x 32767
    // the four bytes are 7F FF 2A A8.
    jpg[sof + 5] = static_cast<char>(height >> 8), jpg[sof + 6] = static_cast<char>(height);
    jpg[sof + 7] = static_cast<char>(width >> 8), jpg[sof + 8] = static_cast<char>(width);
    return jpg;
}

// Keeps the start of the file, so the format can still be recognised and the failure comes from
// the picture data that is missing.
std::string cut_in_half(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

// A PNG with one byte of its picture data changed: its CRC no longer
// matches.
std::string bit_flipped_png() {
    std::string png = encoded(gradient(64, 64, 5), ".png");
    const std::size_t idat = png.find("IDAT");
    // Counted from the chunk type, so the byte is number 16 of the chunk's data. The exclusive or
    // turns over exactly one bit, which guarantees that the byte differs from before.
    png[idat + 20] = static_cast<char>(png[idat + 20] ^ 0x10);
    return png;
}

// Builds 40 lines, of which line number at, counted from 0, is replaced by the bad text. The
// others are valid reds from 0,0,0 up to 234,0,0, so the bad line is the only thing to complain
// about.
std::string palette_with_line(int at, const std::string& bad) {
    std::string palette;
    for (int i = 0; i < 40; ++i) palette += (i == at ? bad : std::to_string(i * 6) + ",0,0") + "\n";
    return palette;
}

// One row of the table. The rows are filled by position, so a new field belongs at the end with a
// default, as err_lacks and after have; otherwise the values of the existing rows shift.
struct hostile_case {
    const char* name;
    // Writes the inputs into the folder; returns the arguments.
    std::function<std::vector<std::string>(const test::sandbox&)> prepare;
    // Added to the environment that every row gets, as NAME=value.
    std::vector<std::string> extra_env;
    // The exit status: in these rows 0 when all inputs were converted, 1 when an input failed, 2
    // when the command line itself was refused.
    int status;
    std::vector<std::string> err_has;  // each in standard error
    std::vector<std::string> out_has;  // each in standard output
    std::vector<std::string> err_lacks = {};
    // What the folder holds afterwards, when the case says.
    std::function<void(const test::sandbox&)> after = nullptr;
};

using args = std::vector<std::string>;

// Building the table touches no files. The inputs come into being when the test calls a row's
// prepare with that row's own folder.
std::vector<hostile_case> cases() {
    return {
        {"libvips with threads of its own",
         [](const test::sandbox& box) {
             // Four jobs on top of four libvips threads, with more pictures than jobs, so that a
             // job that is done has another picture to take. A deadlock between the two kinds of
             // parallel work would show as a hang.
             args a{"-j", "4", "--pc98"};
             for (int i = 0; i < 8; ++i) {
                 const std::string name = "p" + std::to_string(i) + ".jpg";
                 write_picture(box.path(name), gradient(900, 700, i));
                 a.push_back(name);
             }
             return a;
         },
         {"VIPS_MAX_THREADS=4"},
         0,
         {},
         {"8 converted, 0 failed\n"}},
        {"a FIFO, /dev/zero and a folder among the inputs",
         [](const test::sandbox& box) {
             write_picture(box.path("good.png"), gradient(40, 30, 1));
             // Opening a FIFO for reading waits until somebody opens it for writing, and nobody
             // does here. The input therefore has to be recognised by its file type before a
             // blocking open.
             mkfifo(box.path("fifo.png").c_str(), 0600);
             // Reached through a symbolic link, so the type that counts is that of the target.
             // Reading the device would never come to an end.
             symlink("/dev/zero", box.path("zero.png").c_str());
             mkdir(box.path("folder.png").c_str(), 0755);
             // The good picture stands last: it is converted only if the three refusals before it
             // do not stop the batch.
             return args{"fifo.png", "zero.png", "folder.png", "good.png"};
         },
         {},
         1,
         {"anytomag: fifo.png: not a regular file\n", "anytomag: zero.png: not a regular file\n",
          "anytomag: folder.png: not a regular file but a folder; for the pictures in it give folder.png/*\n"},
         {"good.png -> good.mag", "1 converted, 3 failed\n"}},
        {"a missing input",
         [](const test::sandbox&) { return args{"missing.png"}; },
         {},
         1,
         {"anytomag: missing.png: cannot open: No such file or directory\n"},
         {"0 converted, 1 failed\n"}},
        {"--preview of a PNG",
         [](const test::sandbox& box) {
             write_picture(box.path("photo.png"), gradient(40, 30, 2));
             return args{"--preview", "photo.png"};
         },
         {},
         0,
         {},
         {"photo.png -> photo.mag, photo.mag.png (40 x 30, "}},
        {"--memo naming a FIFO",
         [](const test::sandbox& box) {
             write_picture(box.path("a.png"), gradient(40, 30, 1));
             // As with a FIFO among the inputs, a plain open for reading would wait for good. Here
             // the whole run is refused with status 2, since the memo belongs to the command line
             // and not to one picture.
             mkfifo(box.path("memo").c_str(), 0600);
             return args{"--memo", "memo", "a.png"};
         },
         {},
         2,
         {"--memo: memo: not a regular file"},
         {}},
        {"--palette /dev/zero",
         [](const test::sandbox& box) {
             write_picture(box.path("a.png"), gradient(40, 30, 1));
             // A palette file read to its end would never finish here. The run is refused before
             // any picture is reported.
             return args{"--palette", "/dev/zero", "a.png"};
         },
         {},
         2,
         {"--palette: /dev/zero: not a regular file"},
         {}},
        {"a palette with a faulty line",
         [](const test::sandbox& box) {
             write_picture(box.path("a.png"), gradient(40, 30, 1));
             // Index 4 is the fifth line. The file is a regular one, so the run starts, and the
             // fault is reported for the picture with status 1. The expected text is in two pieces
             // because other words may stand between them.
             box.write("bad.txt", palette_with_line(4, "abc"));
             return args{"--palette", "bad.txt", "a.png"};
         },
         {},
         1,
         {"anytomag: a.png: tulve: bad.txt の書式が誤っています。 (\"The format of bad.txt is wrong\": ",
          ") The line: abc\n"},
         {}},
        {"a PNG cut after 100 bytes, JPEG, GIF, WebP and TIFF cut in half, a PNG with a flipped bit",
         [](const test::sandbox& box) {
             // 100 bytes are enough for the signature and the whole IHDR chunk, 33 bytes together,
             // so the file still passes for a PNG of 200 x 150 and fails only when its picture
             // data runs out.
             box.write("cutpng.png", encoded(gradient(200, 150, 3), ".png").substr(0, 100));
             box.write("cutjpg.jpg", cut_in_half(encoded(gradient(200, 150, 3), ".jpg")));
             box.write("cutgif.gif", cut_in_half(encoded(gradient(200, 150, 3), ".gif")));
             box.write("cutwebp.webp", cut_in_half(encoded(gradient(200, 150, 3), ".webp")));
             box.write("cuttif.tif", cut_in_half(encoded(gradient(200, 150, 3), ".tif")));
             box.write("flipped.png", bit_flipped_png());
             // One job, so the six damaged files are taken one after another, and each must still
             // get a line of its own in the error output.
             return args{"-j", "1", "cutpng.png", "cutjpg.jpg", "cutgif.gif", "cutwebp.webp", "cuttif.tif",
                         "flipped.png"};
         },
         {},
         1,
         {"anytomag: cutpng.png: cannot read the picture: ", "anytomag: cutjpg.jpg: cannot read the picture: ",
          "anytomag: cutgif.gif: cannot read the picture: ", "anytomag: cutwebp.webp: cannot read the picture: ",
          "anytomag: cuttif.tif: cannot read the picture: ", "anytomag: flipped.png: cannot read the picture: "},
         {"0 converted, 6 failed\n"}},
        {"a cut JPEG with --accept-damaged",
         [](const test::sandbox& box) {
             box.write("cut.jpg", cut_in_half(encoded(gradient(200, 150, 3), ".jpg")));
             // The same kind of damage that fails without the option. With it the picture counts
             // as converted, at its full 200 x 150.
             return args{"--accept-damaged", "cut.jpg"};
         },
         {},
         0,
         {},
         {"cut.jpg -> cut.mag (200 x 150, ", "1 converted, 0 failed\n"}},
        {"each input its own libvips reason",
         [](const test::sandbox& box) {
             box.write("j.jpg", cut_in_half(encoded(gradient(200, 150, 3), ".jpg")));
             box.write("w.webp", cut_in_half(encoded(gradient(200, 150, 3), ".webp")));
             box.write("g.gif", cut_in_half(encoded(gradient(200, 150, 3), ".gif")));
             // libvips gathers its messages in one buffer per process until that is cleared. With
             // a single job and the JPEG first, its message could turn up again in the lines of
             // the WebP and the GIF, which is what err_lacks rules out.
             return args{"-j", "1", "j.jpg", "w.webp", "g.gif"};
         },
         {},
         1,
         {"anytomag: j.jpg: cannot read the picture: ", "anytomag: w.webp: cannot read the picture: ",
          "anytomag: g.gif: cannot read the picture: "},
         {"0 converted, 3 failed\n"},
         {"w.webp: cannot read the picture: VipsJpeg", "g.gif: cannot read the picture: VipsJpeg"}},
        {"a 1 x 1 JPEG that claims 10920 x 32767",
         [](const test::sandbox& box) {
             // 10920 x 32767 is 357815640 pixels, well above the limit of 134217728. The data
             // holds a single pixel, so the refusal has to come from the size in the header.
             box.write("claims.jpg", jpeg_claiming(10920, 32767));
             return args{"claims.jpg"};
         },
         {},
         1,
         {"anytomag: claims.jpg: the picture is 10920 x 32767, more than the 134217728 pixels of --max-pixels\n"},
         {}},
        {"a PNG header of 100000 x 100000 with --pc98",
         [](const test::sandbox& box) {
             // Ten thousand million pixels, a number that does not fit in 32 bits. The message
             // must give the claimed size, which shows that the limit was applied to the header
             // and not to a failed decode.
             box.write("bomb.png", png_claiming(100000, 100000));
             return args{"--pc98", "bomb.png"};
         },
         {},
         1,
         {"anytomag: bomb.png: the picture is 100000 x 100000, more than the 134217728 pixels of --max-pixels\n"},
         {}},
        {"--max-pixels below the picture",
         [](const test::sandbox& box) {
             write_picture(box.path("a.png"), gradient(40, 30, 1));
             // 40 x 30 is 1200 pixels, so 1199 is the largest limit that still refuses the
             // picture.
             return args{"--max-pixels", "1199", "a.png"};
         },
         {},
         1,
         {"anytomag: a.png: the picture is 40 x 30, more than the 1199 pixels of --max-pixels\n"},
         {}},
        {"--preview where the preview cannot be renamed into place",
         [](const test::sandbox& box) {
             write_picture(box.path("photo.png"), gradient(40, 30, 2));
             box.write("photo.mag", "the earlier MAG file");
             // A file cannot be renamed over a folder, so the last step of writing the preview
             // fails after the conversion itself has worked.
             mkdir(box.path("photo.mag.png").c_str(), 0755);
             return args{"--preview", "photo.png"};
         },
         {},
         1,
         {"anytomag: photo.png: cannot write photo.mag.png: "},
         {"0 converted, 1 failed\n"},
         {},
         [](const test::sandbox& box) {
             // MAG file and preview stand or fall together: when the preview cannot be put in
             // place, the MAG file of an earlier run must still be there.
             EXPECT_EQ(box.read("photo.mag"), "the earlier MAG file");
             // The exact listing also rules out temporary files left next to the pictures.
             EXPECT_EQ(box.files(), (std::vector<std::string>{"photo.mag", "photo.mag.png", "photo.png"}));
             // Still empty: the preview was not moved into the folder under some other name.
             EXPECT_EQ(names_in(box.path("photo.mag.png")), std::vector<std::string>{});
         }},
        {"a file named -dash.png without --",
         [](const test::sandbox& box) {
             write_picture(box.path("-dash.png"), gradient(40, 30, 1));
             // The file exists, so a refusal can only come from the leading dash. The message has
             // to name the way out, which the next row then takes.
             return args{"-dash.png"};
         },
         {},
         2,
         {"-dash.png is taken as an option; to convert a file of that name, put -- before it: "
          "anytomag -- -dash.png\n"},
         {}},
        {"a file named -dash.png after --",
         [](const test::sandbox& box) {
             write_picture(box.path("-dash.png"), gradient(40, 30, 1));
             return args{"--", "-dash.png"};
         },
         {},
         0,
         {},
         {"-dash.png -> -dash.mag (40 x 30, "}},
    };
}

// Runs each row in fresh folders: prepare writes the inputs, the program runs under a time limit,
// then status, output and leftovers are compared with the row.
TEST(Hostile, EveryCaseEndsWithItsOwnReason) {
    for (const hostile_case& c : cases()) {
        SCOPED_TRACE(c.name);
        // box holds the pictures, and tmp is the place for the program's temporary files. Keeping
        // them apart lets the check for leftovers simply expect tmp to be empty.
        test::sandbox box, tmp;
        const args arguments = c.prepare(box);
        std::vector<std::string> env = environment(tmp.dir());
        env.insert(env.end(), c.extra_env.begin(), c.extra_env.end());
        bool in_time = false;
        // The callback gets the process id while the program runs and does the bounded waiting
        // there. in_time starts as false, so a callback that never ran also counts as a failure.
        const result r = run(box.dir(), arguments, env, [&](pid_t pid) { in_time = ended_in_time(pid); });
        // ASSERT and not EXPECT, since status and output of a run that did not end in time would
        // mean nothing.
        ASSERT_TRUE(in_time) << "hung";
        EXPECT_EQ(r.status, c.status) << r.err;
        // Looks for pieces of text. A piece that ends in a line break fixes the message to its
        // end, while one that ends in a colon and a space leaves the rest, such as the wording of
        // libvips, open.
        for (const std::string& s : c.err_has) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        for (const std::string& s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        for (const std::string& s : c.err_lacks) EXPECT_EQ(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        // Holds for every row, the failing ones included: no run may leave a temporary file or
        // folder.
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
        // A row without its own check has an empty function here, and calling that would throw.
        if (c.after) c.after(box);
    }
}

// Ctrl-Z suspends the batch and its workers (each in a process group of
// its own, which the terminal does not reach); fg lets all of them go on.
TEST(Hostile, JobControlSuspendsTheWorkersToo) {
    test::sandbox box, tmp;
    // Six pictures of 1600 x 1200 for two jobs, so that both workers are still busy when the
    // signal comes.
    args a{"-j", "2", "--pc98"};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        write_picture(box.path(name), gradient(1600, 1200, i));
        a.push_back(name);
    }
    bool suspended = false, workers_suspended = false, in_time = false;
    const result r = run(box.dir(), a, environment(tmp.dir()), [&](pid_t pid) {
        // Both workers forked, so that each is there to be suspended.
        eventually([&] { return !names_in(tmp.dir()).empty() && children_of(pid).size() == 2; });
        // Sent to the batch process alone. If the workers stop as well, it is the batch that
        // passed the signal on.
        kill(pid, SIGTSTP);
        // T is the letter the system gives for a stopped process.
        suspended = eventually([&] { return process_state(pid) == "T"; });
        // Read only after the batch has stopped: a stopped process cannot fork, so no new worker
        // can appear behind this list.
        const std::vector<long> workers = children_of(pid);
        // The check for an empty list is needed because the loop would find nothing wrong with no
        // workers at all and report success.
        workers_suspended = !workers.empty() && eventually([&] {
            for (long w : workers)
                if (process_state(w) != "T") return false;
            return true;
        });
        // Again only to the batch, which has to wake its workers. If they stayed stopped, it would
        // wait for them and the time limit below would be missed.
        kill(pid, SIGCONT);
        in_time = ended_in_time(pid);
    });
    ASSERT_TRUE(in_time) << "hung";
    EXPECT_TRUE(suspended);
    EXPECT_TRUE(workers_suspended);
    EXPECT_EQ(r.status, 0) << r.err;
    // The pause may cost time but no picture: all six still count as converted.
    EXPECT_NE(r.out.find("6 converted, 0 failed\n"), std::string::npos) << r.out;
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
}

// A stop signal while a worker is busy (decoding a large picture, or
// waiting for a tulve that ignores SIGTERM) or while the shared palette is
// chosen, once or twice: the batch ends
// by that signal, as a shell expects of an interrupted program, with no
// private folder, no partial file and no tulve left.
TEST(Hostile, StopSignalEndsTheBatchByThatSignal) {
    // One row: which signals are sent, and what the batch is doing when they arrive.
    struct stop_case {
        const char* name;
        // Sent in this order. The first one is the signal the batch has to end by.
        std::vector<int> signals;
        bool stubborn_tulve;  // a tulve that ignores the stop signals
        bool shared_palette = false;
        bool nohup = false;  // started with SIGHUP ignored
    };
    const stop_case stop_cases[] = {
        {"SIGINT during a large decode", {SIGINT}, false},
        {"SIGTERM twice", {SIGTERM, SIGTERM}, false},
        {"SIGHUP", {SIGHUP}, false},
        {"SIGTERM with a tulve that ignores it", {SIGTERM}, true},
        {"SIGTERM while the shared palette is chosen", {SIGTERM}, false, true},
        {"SIGQUIT", {SIGQUIT}, false},
        {"SIGUSR1", {SIGUSR1}, false},
        {"SIGUSR2 while the shared palette is chosen", {SIGUSR2}, false, true},
        {"SIGHUP under nohup", {SIGHUP}, false, false, true},
    };
    namespace fs = std::filesystem;
    for (const stop_case& c : stop_cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box, tmp, bin;
        // Both are replaced below for the stubborn tulve, and program once more for nohup.
        std::string program = ANYTOMAG_BINARY, input = "big.png";
        if (c.stubborn_tulve) {
            // A tulve that tells its pid and then waits, deaf to the stop
            // signals; anytomag runs the tulve beside it.
            fs::copy_file(ANYTOMAG_BINARY, bin.path("anytomag"));
            program = bin.path("anytomag");
            // An ignored signal stays ignored across exec, so sleep is as deaf as the shell was,
            // and exec keeps the process id, so the number written is that of sleep. Writing to a
            // .new file and renaming it makes tulve.pid appear only when complete; the test waits
            // for its existence and later parses it.
            bin.write("tulve", "#!/bin/sh\ntrap '' INT TERM HUP\necho $$ > \"" + box.path("tulve.pid") +
                                   ".new\"\nmv \"" + box.path("tulve.pid") + ".new\" \"" +
                                   box.path("tulve.pid") + "\"\nexec sleep 600\n");
            chmod(bin.path("tulve").c_str(), 0755);
            // Small, so that decoding is over quickly and the wait for tulve is what the signal
            // meets.
            input = "small.png";
            write_picture(box.path(input), gradient(16, 16, 1));
        } else {
            // Twelve million pixels, below the default limit of 134217728, and enough work for the
            // signal to arrive in the middle of it.
            write_picture(box.path(input), gradient(4000, 3000, 7));
        }
        // For big.png this is the name of the output, so an interrupted run that wrote there early
        // would destroy it.
        box.write("big.mag", "the earlier MAG file");
        bool in_time = false;
        args a{"--pc98", input};
        if (c.shared_palette) a.insert(a.begin(), "--shared-palette");
        // Has to be the last insertion: exchange hands back the old program path, which becomes
        // the first argument, and puts nohup in its place. An option inserted after it would stand
        // before the path and be read by nohup. nohup runs the program by exec, so the process id
        // the callback gets stays valid.
        if (c.nohup) a.insert(a.begin(), std::exchange(program, "/usr/bin/nohup"));
        const result r = run_program(program, box.dir(), a, environment(tmp.dir()), [&](pid_t pid) {
            // Once the conversion has begun: its private folder exists, or
            // the stubborn tulve has started.
            eventually([&] {
                // An empty private folder is not enough: something must already be in it. The
                // index 0 is used only after the size was found to be 1.
                return c.stubborn_tulve ? box.exists("tulve.pid")
                                        : names_in(tmp.dir()).size() == 1 &&
                                              !names_in(tmp.path(names_in(tmp.dir())[0])).empty();
            });
            // Sent without a pause, so a second signal can arrive while the first is still being
            // dealt with.
            for (int sig : c.signals) kill(pid, sig);
            in_time = ended_in_time(pid);
        });
        ASSERT_TRUE(in_time) << "hung";
        // The process must have died by the signal; an ordinary exit with a status of its own
        // would not pass.
        EXPECT_EQ(r.signal, c.signals.front()) << r.status << r.err;
        // The one input is neither converted nor failed, so it must be counted in the third group.
        EXPECT_NE(r.err.find("anytomag: interrupted: 0 converted, 0 failed, 1 not converted\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
        EXPECT_EQ(box.read("big.mag"), "the earlier MAG file");
        if (c.stubborn_tulve) {
            // The stub renamed this file into place before the signals were sent, so it holds a
            // whole number.
            const long pid = std::stol(box.read("tulve.pid"));
            // Killed, so at most a zombie until its new parent reaps it.
            std::string state;
            // Polled, because the process may take a moment to disappear after the batch has
            // ended. The last state seen is kept outside the lambda for the failure message.
            eventually([&] {
                state = process_state(pid);
                return state == "gone" || state == "Z";
            });
            EXPECT_TRUE(state == "gone" || state == "Z") << state;
            // No small.mag, and no tulve.pid.new either.
            EXPECT_EQ(box.files(), (std::vector<std::string>{"big.mag", input, "tulve.pid"}));
        } else {
            EXPECT_EQ(box.files(), (std::vector<std::string>{"big.mag", input}));
        }
    }
}

}  // namespace
