// Faults of the system around a run: files that cannot be written in each
// phase and in each body of the MAG file, a source that cannot be read, a
// destination that cannot be created, a scratch directory that is missing,
// a scratch name taken by a directory or a dangling link. Each gives its
// message and status 1, and leaves what the program promises: after a
// failure in a phase no MAG file and no scratch file; after a failure to
// create a scratch file, the files created before it, empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "mag/messages.h"
#include "readers/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using test::bytes;
using test::cp932;
namespace img = test::img;
using img::target16;
using strings = std::vector<std::string>;

bool ends_with(const bytes& s, const bytes& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bytes tail_of(const bytes& s) { return s.substr(s.size() > 90 ? s.size() - 90 : 0); }

// The colours of the built-in 16-colour target palette, so that a picture of
// palette indexes reduces without error to the same indexes.

// ---- Write failures ------------------------------------------------------------

// Phase 1 writes the RGB scratch file, the largest file of a run (3 bytes a
// pixel); a file-size limit below its size stops the decoder. Phase 2 writes
// nothing. Phase 3 writes the pixel and flag-B scratch files, always smaller
// than the RGB file, and the MAG file.
TEST(WriteFailure, RgbScratchFileOfEachReader) {
    img::icon_fields icon;
    icon.width = icon.height = 64;
    icon.color_count = 256;
    struct {
        const char* what;
        std::string source;
        bytes file;
        const char* message;
    } cases[] = {
        {"bitmap", "src.bmp", img::bmp_picture(24, 64, 64, {}), readers::msg::b14},
        {"RLE pre-fill", "src.rle",
         img::rle_bmp(8, 64, 64, img::rle(8).run(64, 3).eob().str(), target16()),
         readers::msg::b22},
        {"icon", "src.ico", img::ico({icon}), readers::msg::i11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::sandbox box;
        box.write(c.source, c.file);
        test::run_options opt;
        opt.file_size_limit = 3 * 64 * 64 - 1;  // one byte short of the RGB file
        const test::run_result r = test::run_tulve(box, {c.source}, opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, cp932(c.message) + "\n")) << tail_of(r.out);
        EXPECT_EQ(box.files(), strings{c.source});
    }
}

// The writes of the MAG writer in file order, each with the message it gives
// when it fails, as the layout of a MAG file (its header) tells them.
struct mag_write {
    std::size_t size;
    const char* message;
};

std::vector<mag_write> mag_writes(const test::decoded_mag& m) {
    namespace msg = mag::msg;
    std::vector<mag_write> w = {{8, msg::m3}, {4, msg::m4}, {1, msg::m5}, {17, msg::m6},
                                {2, msg::m8}, {m.comment.size() - 2, msg::m10}, {1, msg::m11},
                                {32, msg::m12}, {48, msg::m13}};
    auto pieces = [&w](std::size_t n, std::size_t piece, const char* full, const char* last) {
        for (; n > piece; n -= piece) w.push_back({piece, full});
        if (n) w.push_back({n, last});
    };
    pieces(m.header.flag_b_offset - m.header.flag_a_offset, 16384, msg::m14, msg::m15);
    pieces(m.header.flag_b_size, 2048, msg::m17, msg::m19);
    pieces(m.header.pixel_size, 2048, msg::m21, msg::m23);
    return w;
}

// The step whose write crosses `limit` bytes of the file, as the layout of
// the MAG file tells it; nullptr when the whole file fits.
const char* step_at_limit(const test::decoded_mag& m, std::size_t limit) {
    std::size_t end = 0;
    for (const mag_write& w : mag_writes(m)) {
        end += w.size;
        if (end > limit) return w.message;
    }
    return nullptr;
}

// The MAG file of a small image is larger than its RGB scratch file, so a
// file-size limit anywhere inside it fails the MAG writer, at the step whose
// write crosses the limit: the identification block, the header, the
// palette and each body in turn.
TEST(WriteFailure, MagFileOfASmallImageAtEveryLimit) {
    const bytes source = img::bmp_picture(4, 1, 1, {5}, target16());
    test::decoded_mag good;
    std::size_t mag_size;
    {
        test::sandbox box;
        box.write("src.bmp", source);
        ASSERT_EQ(test::run_tulve(box, {"src.bmp"}).status, 0);
        const bytes file = box.read("src.mag");
        mag_size = file.size();
        good = test::decode_mag(file);
        ASSERT_EQ(good.error, "");
    }
    const std::size_t rgb_size = 3 * 4;  // one row of the working width 4
    ASSERT_GT(mag_size, rgb_size);
    std::set<std::string> steps;
    for (std::size_t limit = rgb_size; limit <= mag_size; ++limit) {
        SCOPED_TRACE(limit);
        test::sandbox box;
        box.write("src.bmp", source);
        test::run_options opt;
        opt.file_size_limit = static_cast<long>(limit);
        const test::run_result r = test::run_tulve(box, {"src.bmp"}, opt);
        const char* step = step_at_limit(good, limit);
        if (!step) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(box.files(), (strings{"src.bmp", "src.mag"}));
        } else {
            steps.insert(step);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(ends_with(r.out, "file writing." + cp932(step) + "\n")) << tail_of(r.out);
            EXPECT_EQ(box.files(), strings{"src.bmp"});
        }
        if (HasFailure()) return;
    }
    // Every write that ends beyond the RGB scratch file's size was hit.
    std::size_t end = 0;
    for (const mag_write& w : mag_writes(good)) {
        end += w.size;
        if (w.size > 0 && end > rgb_size) {
            EXPECT_EQ(steps.count(w.message), 1u) << w.message;
        }
    }
}

// A destination that takes nothing fails at the very first write, the
// signature; the clean-up removes the link, never the device.
TEST(WriteFailure, MagFileOnADeviceThatTakesNothing) {
    test::sandbox box;
    box.write("src.bmp", img::bmp_picture(24, 64, 64, {}));
    ASSERT_EQ(::symlink("/dev/full", box.path("out.mag").c_str()), 0);
    const test::run_result r = test::run_tulve(box, {"src.bmp", "out.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, "file writing." + cp932(mag::msg::m3) + "\n")) << tail_of(r.out);
    EXPECT_EQ(box.files(), strings{"src.bmp"}) << "the link is removed, not its target";
    struct stat st;
    EXPECT_EQ(::stat("/dev/full", &st), 0);
}

// ---- Files that cannot be opened or created ------------------------------------

bytes small_bitmap() { return img::bmp_picture(24, 4, 2, {}); }

// Permissions bind the program even when the suite runs as root.
test::run_options unprivileged() {
    test::run_options opt;
    opt.as_nobody = true;
    return opt;
}

#define SKIP_IF_NOBODY_CANNOT_RUN(r)                                                 \
    if ((r).status == test::no_unprivileged_run)                                     \
    GTEST_SKIP() << "running as root, and user nobody cannot reach the program here"

TEST(OpenFailure, UnreadableSource) {
    test::sandbox box;
    box.write("src.bmp", small_bitmap());
    ASSERT_EQ(::chmod(box.path("src.bmp").c_str(), 0), 0);
    const test::run_result r = test::run_tulve(box, {"src.bmp"}, unprivileged());
    SKIP_IF_NOBODY_CANNOT_RUN(r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::source_open));
    EXPECT_EQ(box.files(), strings{"src.bmp"});
}

TEST(OpenFailure, DestinationInADirectoryWithoutWritePermission) {
    test::sandbox box;
    box.write("src.bmp", small_bitmap());
    ASSERT_EQ(::mkdir(box.path("ro").c_str(), 0555), 0);
    const test::run_result r = test::run_tulve(box, {"src.bmp", "ro/out.mag"}, unprivileged());
    SKIP_IF_NOBODY_CANNOT_RUN(r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::dest_create));
    EXPECT_EQ(box.files(), (strings{"ro", "src.bmp"}));
    EXPECT_FALSE(box.exists("ro/out.mag"));
}

// The scratch files cannot be created: the run ends there, and what it
// created before (the destination, earlier scratch files) stays, empty.
void expect_scratch_failure(const test::sandbox& box, const test::run_result& r,
                            const std::string& tmp_line, const strings& left) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, test::banner() + test::env_line(tmp_line) + cp932(driver::msg::temp_open));
    EXPECT_EQ(box.files(), left);
    EXPECT_EQ(box.read("src.mag"), "");
}

TEST(OpenFailure, ScratchDirectoryMissing) {
    test::sandbox box;
    box.write("src.bmp", small_bitmap());
    test::run_options opt;
    opt.env.push_back("TMP=missing");
    expect_scratch_failure(box, test::run_tulve(box, {"src.bmp"}, opt), "missing/",
                           {"src.bmp", "src.mag"});
}

TEST(OpenFailure, ScratchDirectoryWithoutWritePermission) {
    test::sandbox box;
    box.write("src.bmp", small_bitmap());
    ASSERT_EQ(::mkdir(box.path("ro").c_str(), 0555), 0);
    test::run_options opt = unprivileged();
    opt.env.push_back("TMP=ro");
    const test::run_result r = test::run_tulve(box, {"src.bmp"}, opt);
    SKIP_IF_NOBODY_CANNOT_RUN(r);
    expect_scratch_failure(box, r, "ro/", {"ro", "src.bmp", "src.mag"});
}

// A directory or a dangling link where a scratch file is to be: the link is
// not followed (its target is not created) and nothing is deleted.
TEST(OpenFailure, ScratchNameTakenByADirectoryOrADanglingLink) {
    const strings names = {"%tulve%.rgb", "%tulve%.pix", "%tulve%.flb"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (bool link : {false, true}) {
            SCOPED_TRACE(names[i] + (link ? " is a dangling link" : " is a directory"));
            test::sandbox box;
            box.write("src.bmp", small_bitmap());
            ASSERT_EQ(::mkdir(box.path("tmp").c_str(), 0700), 0);
            const std::string at = box.path("tmp/" + names[i]);
            ASSERT_EQ(link ? ::symlink("../target", at.c_str()) : ::mkdir(at.c_str(), 0700), 0);
            test::run_options opt;
            opt.env.push_back("TMP=tmp");
            expect_scratch_failure(box, test::run_tulve(box, {"src.bmp"}, opt), "tmp/",
                                   {"src.bmp", "src.mag", "tmp"});
            // In the scratch directory: the scratch files made before this
            // one, empty, and the obstacle as it was.
            strings in_tmp(names.begin(), names.begin() + static_cast<long>(i) + 1);
            std::sort(in_tmp.begin(), in_tmp.end());
            strings found;
            for (const std::string& n : names)
                if (box.exists("tmp/" + n)) found.push_back(n);
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, in_tmp);
            for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(box.read("tmp/" + names[j]), "");
            struct stat st;
            ASSERT_EQ(::lstat(at.c_str(), &st), 0);
            EXPECT_TRUE(link ? S_ISLNK(st.st_mode) : S_ISDIR(st.st_mode));
            EXPECT_FALSE(box.exists("target"));
        }
    }
}

}  // namespace
