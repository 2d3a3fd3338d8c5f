// What a run does to the files around it: the modes of the files it creates,
// scratch files left over by an earlier run, and sources and destinations
// that are FIFOs, which deliver and take bytes only while the run goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/messages.h"
#include "readers/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using test::bytes;
namespace img = test::img;
using strings = std::vector<std::string>;

constexpr const char* scratch_names[] = {"%tulve%.rgb", "%tulve%.pix", "%tulve%.flb"};

// A 24-bit picture of noise: every pixel of its own colour.
bytes noise_bitmap(int w, int h, uint32_t seed) {
    std::vector<uint32_t> px;
    uint32_t v = seed;
    for (int i = 0; i < w * h; ++i) {
        v = v * 1664525u + 1013904223u;
        px.push_back(v >> 8);
    }
    return img::bmp_picture(24, w, h, px);
}

// The MAG file of a plain run on a regular source and destination.
bytes plain_conversion(const bytes& source, const strings& switches = {}) {
    test::sandbox box;
    box.write("src.bmp", source);
    strings args = {"src.bmp", "out.mag"};
    args.insert(args.end(), switches.begin(), switches.end());
    const test::run_result r = test::run_tulve(box, args);
    EXPECT_EQ(r.status, 0);
    return box.read("out.mag");
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The umask of the test process for the life of the object; children
// started meanwhile inherit it.
class scoped_umask {
public:
    explicit scoped_umask(mode_t m) : old_(::umask(m)) {}
    ~scoped_umask() { ::umask(old_); }
    scoped_umask(const scoped_umask&) = delete;
    scoped_umask& operator=(const scoped_umask&) = delete;

private:
    mode_t old_;
};

// The program started in the sandbox without waiting for it: its standard
// output can be read while it runs.
class running {
public:
    running(const test::sandbox& box, const strings& args) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(box.dir().c_str()) != 0) _exit(126);
            std::vector<char*> argv = {const_cast<char*>(TULVE_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            char machine[] = "MACHINE=TEST", user[] = "USER=tester";
            char* envp[] = {machine, user, nullptr};
            ::execve(TULVE_BINARY, argv.data(), envp);
            _exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~running() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        if (out_ >= 0) ::close(out_);
    }
    running(const running&) = delete;
    running& operator=(const running&) = delete;

    // Standard output until it holds `text` or 10 seconds have passed.
    const bytes& output_until(const bytes& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out_text_.find(text) == bytes::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && !take()) break;
        }
        return out_text_;
    }
    // Waits for the end of the run: everything it printed and its status.
    test::run_result finish() {
        while (take()) {
        }
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return {out_text_, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
    }

private:
    bool take() {
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        out_text_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    bytes out_text_;
};

// Opens the FIFO at `path` for writing once the program has opened it for
// reading (a process waiting in its open counts); -1 after 10 seconds.
int open_writer(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Writes all of `content`; a reader that went away ends it (SIGPIPE is
// ignored in the test process).
void write_all(int fd, const bytes& content) {
    ::signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Runs tulve with `args` on the FIFO `name`, made in the sandbox, which a
// thread of its own fills with `content` once the program opens it.
test::run_result run_on_fifo(const test::sandbox& box, const std::string& name,
                             const bytes& content, const strings& args) {
    if (::mkfifo(box.path(name).c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << name;
        return {"", -1};
    }
    std::thread feed([&box, &name, &content] {
        const int fd = ::open(box.path(name).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        write_all(fd, content);
        ::close(fd);
    });
    const test::run_result r = test::run_tulve(box, args);
    feed.join();
    return r;
}

// ---- Files the run creates --------------------------------------------------------

// The MAG file is created for everybody less the umask; the scratch files,
// which hold the picture while the run lasts, for the user alone. While the
// run lasts the MAG file has a temporary name of its own beside its
// destination, which it takes at the end. The run waits on a source FIFO
// that is open but not yet written, so its files can be looked at; the
// console is flushed as it prints, so the banner and the lines up to the
// source name are already on standard output.
TEST(CreatedFiles, ModesAndTheConsoleWhileTheSourceIsNotYetWritten) {
    const bytes source = noise_bitmap(40, 30, 7);
    const bytes expected = plain_conversion(source);
    const bytes first_lines =
        test::banner() + test::env_line() + test::cp932("ﾌｧｲﾙ名 = ") + "src.bmp\n";
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const scoped_umask um(mask);
        test::sandbox box;
        ASSERT_EQ(::mkfifo(box.path("src.bmp").c_str(), 0600), 0);
        running run(box, {"src.bmp", "out.mag"});
        const int writer = open_writer(box.path("src.bmp"));
        ASSERT_GE(writer, 0);
        EXPECT_EQ(run.output_until(first_lines), first_lines);
        EXPECT_FALSE(box.exists("out.mag"));
        strings temporary;
        for (const std::string& name : box.files())
            if (name != "src.bmp" && std::find(std::begin(scratch_names), std::end(scratch_names),
                                               name) == std::end(scratch_names))
                temporary.push_back(name);
        ASSERT_EQ(temporary.size(), 1u);
        EXPECT_EQ(mode_of(box.path(temporary[0])), 0666 & ~mask);
        for (const char* name : scratch_names) EXPECT_EQ(mode_of(box.path(name)), 0600u) << name;
        write_all(writer, source);
        ::close(writer);
        const test::run_result r = run.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.compare(0, first_lines.size(), first_lines), 0);
        EXPECT_EQ(box.read("out.mag"), expected);
        EXPECT_EQ(mode_of(box.path("out.mag")), 0666 & ~mask);
        EXPECT_EQ(box.files(), (strings{"out.mag", "src.bmp"}));
    }
}

// When the name cannot be taken at the end (a folder stands there now), the
// run fails after all, with the message of a destination that cannot be
// created, and the MAG file goes.
TEST(CreatedFiles, NameThatCannotBeTakenAtTheEnd) {
    const bytes first_lines =
        test::banner() + test::env_line() + test::cp932("ﾌｧｲﾙ名 = ") + "src.bmp\n";
    test::sandbox box;
    box.write("out.mag", "earlier");
    ASSERT_EQ(::mkfifo(box.path("src.bmp").c_str(), 0600), 0);
    running run(box, {"src.bmp", "out.mag"});
    const int writer = open_writer(box.path("src.bmp"));
    ASSERT_GE(writer, 0);
    EXPECT_EQ(run.output_until(first_lines), first_lines);
    ASSERT_EQ(::unlink(box.path("out.mag").c_str()), 0);
    ASSERT_EQ(::mkdir(box.path("out.mag").c_str(), 0755), 0);
    write_all(writer, noise_bitmap(40, 30, 7));
    ::close(writer);
    const test::run_result r = run.finish();
    EXPECT_EQ(r.status, 1);
    const bytes end = test::cp932(driver::msg::done) + test::cp932(driver::msg::dest_create);
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(box.files(), (strings{"out.mag", "src.bmp"}));
}

// Scratch files of an earlier run, full of other bytes, are emptied before
// use: none of their bytes reaches the MAG file. The picture, one line of
// four units A B C C in exact palette colours, has a single flag-B byte, so
// the MAG file's pad byte comes from behind the end of what this run wrote
// to the flag-B file.
TEST(CreatedFiles, LeftoverScratchFilesAreEmptiedFirst) {
    const bytes source = img::bmp_picture(4, 16, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 9, 10, 11, 12},
                                          img::target16());
    const bytes expected = plain_conversion(source);
    const test::decoded_mag m = test::decode_mag(expected);
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.flag_b_used % 2, 1u) << "the picture must leave a pad byte";
    test::sandbox box;
    box.write("src.bmp", source);
    for (const char* name : scratch_names) box.write(name, bytes(1 << 20, '\xFF'));
    const test::run_result r = test::run_tulve(box, {"src.bmp", "out.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(box.read("out.mag"), expected);
    EXPECT_EQ(box.files(), (strings{"out.mag", "src.bmp"}));
}

// ---- FIFOs --------------------------------------------------------------------------

// A MAG file written into a FIFO arrives whole, as the same file written to
// disk. The test holds the reading end from before the run, so what the run
// writes stays in the FIFO until it is read.
TEST(Fifo, MagFileIntoAFifoIsComplete) {
    const bytes source = noise_bitmap(40, 30, 11);
    const bytes expected = plain_conversion(source);
    ASSERT_LT(expected.size(), 60000u) << "the whole file must fit the FIFO's buffer";
    test::sandbox box;
    box.write("src.bmp", source);
    ASSERT_EQ(::mkfifo(box.path("out.mag").c_str(), 0600), 0);
    const int reader = ::open(box.path("out.mag").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const test::run_result r = test::run_tulve(box, {"src.bmp", "out.mag"});
    bytes got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(got, expected);
}

// An icon file read from a FIFO whose second image lies inside what the
// first read took in: the skip over the first image moves inside the
// read-ahead and never asks the FIFO to seek. The file is smaller than the
// pipe's atomic write, so the first read holds all of it.
TEST(Fifo, IconSkipInsideTheReadAheadConverts) {
    img::icon_fields first, second;
    first.width = first.height = 32;
    second.width = second.height = 16;
    for (int i = 0; i < 16 * 16; ++i) second.pixels.push_back(static_cast<uint32_t>(i % 16));
    second.palette = img::target16();
    const bytes file = img::ico({first, second});
    ASSERT_LT(file.size(), static_cast<std::size_t>(PIPE_BUF));
    bytes expected;
    {
        test::sandbox box;
        box.write("src.ico", file);
        const test::run_result r = test::run_tulve(box, {"src.ico", "out.mag", "/I002"});
        ASSERT_EQ(r.status, 0) << r.out;
        expected = box.read("out.mag");
    }
    test::sandbox box;
    const test::run_result r = run_on_fifo(box, "src.ico", file, {"src.ico", "out.mag", "/I002"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(box.read("out.mag"), expected);
}

// An icon file read from a FIFO: picking the second icon skips the first
// image, which is larger than what a read can have taken in, so the skip
// needs a seek that a FIFO refuses. The run fails with the message of the
// palette read; it never goes on with the bytes that happen to come next.
TEST(Fifo, IconSkipThatCannotSeekFails) {
    img::icon_fields big, small;
    big.width = big.height = 255;
    big.color_count = 256;
    small.width = small.height = 16;
    const bytes file = img::ico({big, small});
    ASSERT_GT(file.size(), 70000u);
    test::sandbox box;
    const test::run_result r = run_on_fifo(box, "src.ico", file, {"src.ico", "out.mag", "/I002"});
    EXPECT_EQ(r.status, 1);
    const bytes tail = test::cp932(readers::msg::i5) + "\n";
    EXPECT_EQ(r.out.substr(r.out.size() >= tail.size() ? r.out.size() - tail.size() : 0), tail) << r.out;
    EXPECT_EQ(box.files(), strings{"src.ico"});
}

}  // namespace
