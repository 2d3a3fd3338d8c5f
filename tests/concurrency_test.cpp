// Two runs started together on different sources, sharing one scratch
// directory. The scratch files are locked for the life of a run, so each run
// either completes with the MAG file it gives when alone, or ends at the
// creation of its scratch files ("ﾃﾝﾎﾟﾗﾘﾌｧｲﾙをｵｰﾌﾟﾝ出来ません。") with its
// destination left empty; neither writes a corrupt file, and no scratch
// file is left once both have ended.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "driver/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using test::bytes;
namespace img = test::img;
using strings = std::vector<std::string>;

// Pictures large enough that two runs overlap: a gradient and a pattern.
bytes picture(int w, int h, uint32_t salt) {
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            px.push_back(((ux * 3 + salt) & 0xFF) << 16 | ((uy * 5) & 0xFF) << 8 | ((ux ^ uy) * salt & 0xFF));
        }
    return img::bmp_picture(24, w, h, px);
}

strings names_in(const std::string& dir) {
    strings names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

test::run_options shared_tmp() {
    test::run_options opt;
    opt.env.push_back("TMP=tmp");
    return opt;
}

// The MAG file a source gives when its run has the scratch directory alone.
bytes alone(const bytes& source) {
    test::sandbox box;
    box.write("src.bmp", source);
    ::mkdir(box.path("tmp").c_str(), 0700);
    const test::run_result r = test::run_tulve(box, {"src.bmp", "out.mag"}, shared_tmp());
    if (r.status != 0) ADD_FAILURE() << "a run alone failed";
    return box.read("out.mag");
}

TEST(Concurrency, TwoRunsShareOneScratchDirectory) {
    const bytes sources[2] = {picture(320, 240, 7), picture(256, 300, 11)};
    const bytes expected[2] = {alone(sources[0]), alone(sources[1])};
    ASSERT_EQ(test::decode_mag(expected[0]).error, "");
    ASSERT_EQ(test::decode_mag(expected[1]).error, "");
    const bytes temp_open = test::cp932(driver::msg::temp_open);

    int completed = 0, refused = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        test::sandbox box;
        box.write("a.bmp", sources[0]);
        box.write("b.bmp", sources[1]);
        ASSERT_EQ(::mkdir(box.path("tmp").c_str(), 0700), 0);

        // Both threads wait for the start; the second run then starts a
        // little later from round to round, so that it meets the first one at
        // different steps (creation, phases, clean-up). Every outcome is
        // checked, whichever the interleaving.
        std::atomic<int> ready{0};
        test::run_result results[2];
        auto start = [&](int i) {
            ++ready;
            while (ready < 2) std::this_thread::yield();
            if (i == 1) std::this_thread::sleep_for(std::chrono::microseconds(round % 10 * 1500));
            results[i] = test::run_tulve(box, {i == 0 ? "a.bmp" : "b.bmp"}, shared_tmp());
        };
        std::thread first(start, 0), second(start, 1);
        first.join();
        second.join();

        for (int i = 0; i < 2; ++i) {
            const std::string dest = i == 0 ? "a.mag" : "b.mag";
            const bytes file = box.read(dest);
            if (results[i].status == 0) {
                ++completed;
                EXPECT_EQ(test::decode_mag(file).error, "") << dest;
                EXPECT_TRUE(file == expected[i]) << dest << " differs from the run alone";
            } else {
                ++refused;
                EXPECT_EQ(results[i].status, 1);
                const bytes& out = results[i].out;
                EXPECT_TRUE(out.size() >= temp_open.size() &&
                            out.compare(out.size() - temp_open.size(), temp_open.size(), temp_open) == 0)
                    << dest << " failed otherwise than at its scratch files";
                EXPECT_EQ(file, "") << dest;
            }
        }
        EXPECT_EQ(names_in(box.path("tmp")), strings{}) << "scratch files left";
        if (HasFailure()) return;
    }
    std::printf("%d runs completed, %d ended at their scratch files\n", completed, refused);
}

}  // namespace
