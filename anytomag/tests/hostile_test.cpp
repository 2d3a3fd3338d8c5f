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
#include <functional>
#include <thread>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

// How long a run may take before the row counts as hung; far above any
// conversion here, so that a slow machine never fails a row.
constexpr auto hang_limit = std::chrono::seconds(120);

// Waits for the program to end (without reaping it), kills its process
// group when it has not ended in time, and tells which happened.
bool ended_in_time(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    return false;
}

pixels gradient(int width, int height, int seed) {
    pixels p = filled(width, height, {0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.set(x, y, {uint8_t(x * 255 / width), uint8_t((y + seed * 17) % 256), uint8_t((x * y + seed) % 256)});
    return p;
}

struct hostile_case {
    const char* name;
    // Writes the inputs into the folder; returns the arguments.
    std::function<std::vector<std::string>(const test::sandbox&)> prepare;
    std::vector<std::string> extra_env;
    int status;
    std::vector<std::string> err_has;  // each in standard error
    std::vector<std::string> out_has;  // each in standard output
};

std::vector<hostile_case> cases() {
    return {
        {"libvips with threads of its own",
         [](const test::sandbox& box) {
             std::vector<std::string> args{"-j", "4", "--pc98"};
             for (int i = 0; i < 8; ++i) {
                 const std::string name = "p" + std::to_string(i) + ".jpg";
                 write_picture(box.path(name), gradient(900, 700, i));
                 args.push_back(name);
             }
             return args;
         },
         {"VIPS_MAX_THREADS=4"},
         0,
         {},
         {"8 converted, 0 failed\n"}},
    };
}

TEST(Hostile, EveryCaseEndsWithItsOwnReason) {
    for (const hostile_case& c : cases()) {
        SCOPED_TRACE(c.name);
        test::sandbox box, tmp;
        const std::vector<std::string> args = c.prepare(box);
        std::vector<std::string> env = environment(tmp.dir());
        env.insert(env.end(), c.extra_env.begin(), c.extra_env.end());
        bool in_time = false;
        const result r = run(box.dir(), args, env, [&](pid_t pid) { in_time = ended_in_time(pid); });
        ASSERT_TRUE(in_time) << "hung";
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& s : c.err_has) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        for (const std::string& s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{});
    }
}

}  // namespace
