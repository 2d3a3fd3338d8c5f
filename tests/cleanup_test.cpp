// The clean-up of a failed run removes only files this run made: a
// destination that is not a regular file survives it. Every run, refused or
// completed, releases what it holds, so that many runs in one process (as
// the fuzzers make them) hold no more than one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/workspace.h"

namespace {

TEST(Cleanup, DestinationThatIsNoFileIsNotRemoved) {
    test::sandbox box;
    box.write("bad.bmp", std::string(20, 'X'));  // not a bitmap: ends at level 0
    ASSERT_EQ(mkfifo(box.path("out.mag").c_str(), 0600), 0);
    auto r = test::run_tulve(box, {"bad.bmp", "out.mag"});
    EXPECT_EQ(r.status, 1);
    struct stat st;
    ASSERT_EQ(lstat(box.path("out.mag").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(box.exists("%tulve%.rgb"));
}

// Descriptors of this process open on files below `dir`.
std::vector<std::string> open_below(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return {"no /proc/self/fd"};
    while (dirent* e = ::readdir(d)) {
        char link[4096];
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link);
        if (n > 0 && std::string(link, static_cast<std::size_t>(n)).rfind(dir + "/", 0) == 0)
            found.emplace_back(link, static_cast<std::size_t>(n));
    }
    ::closedir(d);
    return found;
}

// An environment variable set (or unset) for the life of the object.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~scoped_env() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The working directory for the life of the object.
class scoped_cwd {
public:
    explicit scoped_cwd(const std::string& dir) {
        char buf[4096];
        if (::getcwd(buf, sizeof buf)) old_ = buf;
        if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
    }
    ~scoped_cwd() {
        if (!old_.empty() && ::chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
    }
    scoped_cwd(const scoped_cwd&) = delete;
    scoped_cwd& operator=(const scoped_cwd&) = delete;

private:
    std::string old_;
};

// Refusals after the source is open (the destination is the source; the
// scratch directory is missing) and completed conversions with a memo file,
// many times over in one process: after every run no descriptor is open on
// the sandbox's files and no memo buffer is held; the heap in use does not
// grow from one round to the next (LeakSanitizer checks the same in the
// sanitizer build).
TEST(Cleanup, RunsInOneProcessReleaseWhatTheyHold) {
    test::sandbox box;
    box.write("src.bmp", test::img::bmp_picture(24, 24, 8, {}));
    box.write("memo.txt", "a comment\r\n");
    const scoped_cwd cwd(box.dir());
    const scoped_env machine("MACHINE", "TEST"), user("USER", "tester"), tmp("TMP", nullptr);
    struct {
        const char* what;
        std::vector<std::string> args;
        const char* tmp;
        int status;
    } runs[] = {
        {"destination is the source", {"src.bmp", "src.bmp"}, nullptr, 1},
        {"scratch directory missing", {"src.bmp", "out.mag"}, "missing", 1},
        {"conversion with a memo", {"src.bmp", "out.mag", "/Mmemo.txt"}, nullptr, 0},
    };
    std::size_t in_use = 0;
    for (int round = 0; round < 20; ++round) {
        for (const auto& r : runs) {
            SCOPED_TRACE(r.what);
            const scoped_env scratch("TMP", r.tmp);
            std::vector<std::string> words = {"tulve"};
            words.insert(words.end(), r.args.begin(), r.args.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(&w[0]);
            argv.push_back(nullptr);
            const test::in_process_result res = test::run_in_process(
                [&argv] { driver::run(static_cast<int>(argv.size() - 1), argv.data()); });
            EXPECT_EQ(res.status, r.status) << res.out;
            EXPECT_EQ(open_below(box.dir()), std::vector<std::string>{});
            EXPECT_EQ(driver::memo, nullptr);
            ::unlink("out.mag");
            if (HasFailure()) return;
        }
        // Round 0 warms up whatever the standard library keeps.
        const std::size_t now = ::mallinfo2().uordblks;
        if (round == 1) in_use = now;
        if (round > 1) {
            EXPECT_LE(now, in_use + 4096) << "round " << round;
        }
    }
}

}  // namespace

// A directory named as the source, memo or palette file cannot be opened:
// the run ends before any destination is created, so a file of the
// destination's name is untouched.
TEST(Cleanup, DirectoryIsNoFileToRead) {
    test::sandbox box;
    box.write("ok.bmp", std::string(20, 'X'));
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"X.BMP"}, test::cp932("ｿｰｽﾌｧｲﾙをｵｰﾌﾟﾝ出来ません。\n")},
        {{"ok.bmp", "X.mag", "/Mdir.txt"}, "dir.txt" + test::cp932(" がｵｰﾌﾟﾝ出来ませんでした。\n")},
        {{"ok.bmp", "X.mag", "/Pdir.txt"}, "dir.txt" + test::cp932(" がｵｰﾌﾟﾝ出来ませんでした。\n")},
    };
    ASSERT_EQ(mkdir(box.path("X.BMP").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(box.path("dir.txt").c_str(), 0700), 0);
    box.write("X.mag", "precious");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = test::run_tulve(box, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, test::banner() + c.message);
        EXPECT_EQ(box.read("X.mag"), "precious");
    }
}
