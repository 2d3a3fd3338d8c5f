// The fuzz harness limits the size of files only while the program runs, and
// takes a file of the program's names left behind for a finding.
// Its initialisation also runs in processes that never run the program
// (libFuzzer's fork-mode supervisor, the outer process of a merge), and what
// they start inherits their limits: under the limit a job's log stops at
// 128 KiB, and its final statistics and any sanitizer report with it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common.h"
#include "test_pictures/images.h"

namespace {

namespace img = test::img;

constexpr std::size_t large = 256 << 10;  // twice the limit

// How many of `n` bytes a new file takes (SIGXFSZ is ignored, so a write
// beyond the limit fails instead of ending the process).
std::size_t written(const std::string& name, std::size_t n) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    const std::string block(4096, 'x');
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, block.data(), std::min(block.size(), n - done));
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    ::unlink(name.c_str());
    return done;
}

rlim_t soft_limit() {
    rlimit rl{};
    ::getrlimit(RLIMIT_FSIZE, &rl);
    return rl.rlim_cur;
}

struct outcome {
    int status;
    std::string console;
};

// Runs the program in-process with its console in a file.
outcome run(const std::vector<std::string>& args) {
    const int saved = ::dup(1);
    const int file = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
    const int status = fuzz::run(args);
    ::dup2(saved, 1);
    ::close(saved);
    std::string console;
    char buf[4096];
    const int in = ::open("console.txt", O_RDONLY);
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
        console.append(buf, static_cast<std::size_t>(n));
    ::close(in);
    ::unlink("console.txt");
    return {status, console};
}

std::string picture(int width, int height) {
    const std::vector<uint32_t> pixels(static_cast<std::size_t>(width * height), 0x336699);
    return img::bmp_picture(24, width, height, pixels);
}

TEST(FuzzHarness, FilesAreLimitedOnlyWhileTheProgramRuns) {
    // The initialisation sends standard output to /dev/null; the test's
    // report goes to the console again.
    const int console = ::dup(1);
    char name[] = "harness_test";
    char* words[] = {name, nullptr};
    int argc = 1;
    char** argv = words;
    fuzz::init(&argc, &argv);
    ::dup2(console, 1);
    ::close(console);
    const rlim_t before = soft_limit();

    // As in a fork-mode supervisor, before any run.
    EXPECT_EQ(written("log", large), large);

    // The RGB scratch file of 256 x 256 pixels (192 KiB) ends at the limit,
    // at the write of a 24-bit row; one of 64 x 64 fits.
    fuzz::put_file("big.bmp", picture(256, 256));
    const outcome big = run({"big.bmp", "big.mag"});
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.console.find("(b14)"), std::string::npos) << big.console;
    fuzz::put_file("small.bmp", picture(64, 64));
    const outcome small = run({"small.bmp", "small.mag"});
    EXPECT_EQ(small.status, 0) << small.console;
    EXPECT_TRUE(fuzz::exists("small.mag"));

    // Between runs, as for a log or a process started then.
    EXPECT_EQ(soft_limit(), before);
    EXPECT_EQ(written("log", large), large);

    // A file of the program's names left behind (a scratch file, or the
    // MAG file's temporary name) is a finding.
    fuzz::put_file("%tulve%.k3m9q2", "");
    EXPECT_DEATH(fuzz::check_outcome(1, "small.mag"), "file left: %tulve%.k3m9q2");
}

}  // namespace
