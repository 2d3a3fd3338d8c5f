// Buffered file handles against a model: long random series of seeks,
// writes, reads and flushes on one scratch file, mixed with the access
// patterns of the program (rows written from the last to the first, runs of
// 3-byte writes after one seek each, alone or as items written together,
// a copy read back in pieces), compared
// byte for byte with the same operations on a string.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <random>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

// The file as the operations so far should have left it, with the position.
struct model {
    std::string bytes;
    std::size_t at = 0;

    void write(const std::string& s) {
        if (bytes.size() < at + s.size()) bytes.resize(at + s.size(), '\0');
        bytes.replace(at, s.size(), s);
        at += s.size();
    }
    std::string read(std::size_t n) {
        const std::string s = at < bytes.size() ? bytes.substr(at, n) : std::string();
        at += s.size();
        return s;
    }
};

class handle_vs_model {
public:
    explicit handle_vs_model(const test::sandbox& box) : path_(box.path("scratch")) {
        h_ = platform::create_scratch(path_.c_str());
    }
    ~handle_vs_model() { platform::close(h_); }
    bool open() const { return h_ != platform::no_handle; }

    void seek(std::size_t to) {
        ASSERT_TRUE(platform::seek(h_, static_cast<long>(to)));
        m_.at = to;
    }
    void skip(long by) {
        ASSERT_TRUE(platform::seek_forward(h_, by));
        m_.at = static_cast<std::size_t>(static_cast<long>(m_.at) + by);
    }
    void write(const std::string& s) {
        ASSERT_EQ(platform::write(h_, s.data(), s.size()), static_cast<long>(s.size()));
        m_.write(s);
    }
    void read(std::size_t n) {
        std::string got(n, '\0');
        const long r = platform::read(h_, got.data(), n);
        const std::string want = m_.read(n);
        ASSERT_EQ(r, static_cast<long>(want.size())) << "at " << m_.at;
        got.resize(static_cast<std::size_t>(r));
        ASSERT_EQ(got, want) << "read of " << n << " bytes ending at " << m_.at;
    }
    void write_items(const std::string& s, std::size_t size) {
        ASSERT_EQ(platform::write_items(h_, s.data(), size, s.size() / size), s.size() / size);
        m_.write(s);
    }
    void flush() { ASSERT_TRUE(platform::flush(h_)); }
    // The whole file, through the handle from its start, then on disk.
    void check(const test::sandbox& box) {
        seek(0);
        read(m_.bytes.size() + 10);
        flush();
        EXPECT_EQ(box.read("scratch"), m_.bytes);
    }
    std::size_t size() const { return m_.bytes.size(); }

private:
    std::string path_;
    platform::handle h_;
    model m_;
};

std::string pattern(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

TEST(BufferedHandles, RowsFromTheBottomUpThenReadBack) {
    test::sandbox box;
    handle_vs_model f(box);
    ASSERT_TRUE(f.open());
    std::mt19937 rng(1);
    const std::size_t row = 5760, rows = 40;  // more than one buffer window
    for (std::size_t y = rows; y-- > 0;) {
        f.seek(y * row);
        f.write(pattern(rng, row));
    }
    f.flush();
    f.seek(0);
    for (std::size_t y = 0; y < rows; ++y) f.read(row);
    f.check(box);
}

TEST(BufferedHandles, RunsOfPixelsOverAPrefilledFile) {
    test::sandbox box;
    handle_vs_model f(box);
    ASSERT_TRUE(f.open());
    std::mt19937 rng(2);
    const std::size_t row = 3 * 700, rows = 60;
    f.seek(0);
    for (std::size_t y = 0; y < rows; ++y) f.write(std::string(row, '\0'));
    f.flush();
    // Lines from the bottom up; runs left to right, some skipped over.
    for (std::size_t y = rows; y-- > 0;) {
        std::size_t x = 0;
        while (x < 700) {
            x += rng() % 4 == 0 ? rng() % 30 : 0;
            const std::size_t n = 1 + rng() % 50;
            if (x >= 700) break;
            f.seek(y * row + 3 * x);
            const std::size_t take = std::min(n, 700 - x);
            if (rng() % 2)
                f.write_items(pattern(rng, 3 * take), 3);
            else
                for (std::size_t i = 0; i < take; ++i) f.write(pattern(rng, 3));
            x += take;
        }
    }
    f.flush();
    f.check(box);
}

// Items written together fail at the same item as items written one by one:
// under a file-size limit, in a child process, both ways on two files.
TEST(BufferedHandles, ItemsFailWhereSingleWritesFail) {
    for (const rlim_t limit : {rlim_t{70000}, rlim_t{100000}, rlim_t{200003}}) {
        SCOPED_TRACE(limit);
        test::sandbox box;
        const std::string a = box.path("a"), b = box.path("b");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
            const std::string items(3 * 100000, 'x');
            const platform::handle ha = platform::create_scratch(a.c_str());
            const platform::handle hb = platform::create_scratch(b.c_str());
            std::size_t one_by_one = 0;
            while (one_by_one < 100000 && platform::write(ha, items.data(), 3) == 3) ++one_by_one;
            const std::size_t together = platform::write_items(hb, items.data(), 3, 100000);
            _exit(one_by_one == together && together < 100000 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(BufferedHandles, RandomOperations) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        test::sandbox box;
        handle_vs_model f(box);
        ASSERT_TRUE(f.open());
        std::mt19937 rng(seed);
        const std::size_t span = seed % 2 ? 3000 : 300000;  // inside one window, or many
        for (int op = 0; op < 2000; ++op) {
            const auto pick = rng() % 100;
            if (pick < 30) {
                f.seek(rng() % span);
            } else if (pick < 35) {
                f.skip(static_cast<long>(rng() % 200));
            } else if (pick < 75) {
                const std::size_t n = rng() % 16 == 0 ? rng() % 70000 : 1 + rng() % 600;
                f.write(pattern(rng, n));
            } else if (pick < 95) {
                f.read(rng() % 16 == 0 ? rng() % 70000 : 1 + rng() % 600);
            } else {
                f.flush();
            }
            if (testing::Test::HasFatalFailure()) return;
        }
        f.check(box);
    }
}

}  // namespace
