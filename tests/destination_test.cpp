// The MAG file is written under a temporary name beside its destination and
// takes the name only when the run succeeds. A failed run leaves a file that
// had the name before exactly as it was, and prints and leaves all else as a
// run without that file does; a completed run replaces it, keeping its
// permissions, and a link to it stays a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"

namespace {

using test::bytes;
using test::cp932;
namespace img = test::img;
using strings = std::vector<std::string>;

// Bytes no run writes, in a mode no run gives a new file.
const bytes earlier = bytes("MAKI02  an earlier picture\x1a", 27) + bytes(300, '\x5a');
constexpr mode_t earlier_mode = 0604;

mode_t mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void place_earlier(const test::sandbox& box, const std::string& name) {
    box.write(name, earlier);
    ASSERT_EQ(::chmod(box.path(name).c_str(), earlier_mode), 0);
}

strings with(strings names, const std::string& name) {
    names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

struct failing_run {
    const char* what;
    std::string source;
    bytes file;
    strings switches;
    std::string destination;  // the default one of `source`
    long file_size_limit = -1;
    strings env = {"MACHINE=TEST", "USER=tester"};
};

std::vector<failing_run> failing_runs() {
    const bytes picture = img::bmp_picture(24, 64, 64, {});
    const bytes small = img::bmp_picture(4, 1, 1, {5}, img::target16());
    return {
        {"unsupported extension", "rocket.jpg", "\xFF\xD8\xFF", {}, "rocket.mag"},
        {"cut bitmap", "cut.bmp", picture.substr(0, picture.size() / 2), {}, "cut.mag"},
        {"bitmap header unreadable", "bad.bmp", "BM", {}, "bad.mag"},
        {"cut icon", "cut.ico", img::ico({img::icon_fields{}}).substr(0, 30), {}, "cut.mag"},
        {"RGB scratch file cannot grow", "big.bmp", picture, {}, "big.mag", 1000},
        {"MAG file cannot grow", "small.bmp", small, {}, "small.mag", 40},
        {"attributes only", "pict.bmp", picture, {"/A"}, "pict.mag"},
        {"scratch folder missing", "pict.bmp", picture, {}, "pict.mag", -1,
         {"MACHINE=TEST", "USER=tester", "TMP=missing"}},
    };
}

// Each failing run twice: in a folder without a file of the destination's
// name, then with one. The second prints the same bytes, ends with the same
// status and leaves the same files, and the earlier file as it was.
TEST(Destination, FailedRunLeavesTheEarlierFileAsItWas) {
    for (const failing_run& c : failing_runs()) {
        SCOPED_TRACE(c.what);
        strings args = {c.source};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        test::run_options opt;
        opt.env = c.env;
        opt.file_size_limit = c.file_size_limit;

        test::sandbox without;
        without.write(c.source, c.file);
        const test::run_result reference = test::run_tulve(without, args, opt);
        EXPECT_EQ(reference.status, 1);

        test::sandbox box;
        box.write(c.source, c.file);
        place_earlier(box, c.destination);
        const test::run_result r = test::run_tulve(box, args, opt);
        EXPECT_EQ(r.status, reference.status);
        EXPECT_EQ(r.out, reference.out);
        EXPECT_EQ(box.read(c.destination), earlier);
        EXPECT_EQ(mode_of(box.path(c.destination)), earlier_mode);
        strings left = without.files();
        if (!without.exists(c.destination)) left = with(left, c.destination);
        EXPECT_EQ(box.files(), left);
    }
}

// A scratch file that cannot be created leaves the destination behind empty,
// as it always did, only where no file had its name. The destination may be
// the very name of a scratch file.
TEST(Destination, EmptyFileOnlyWhereThereWasNone) {
    const bytes picture = img::bmp_picture(24, 8, 8, {});
    struct {
        const char* what;
        strings args;
        std::string destination;
        strings env;
        strings left;  // without an earlier file; with one, the same
    } cases[] = {
        {"scratch folder missing", {"p.bmp"}, "p.mag",
         {"MACHINE=TEST", "USER=tester", "TMP=missing"}, {"p.bmp", "p.mag"}},
        {"destination named as the pixel scratch file", {"p.bmp", "%tulve%.pix"}, "%tulve%.pix",
         {"MACHINE=TEST", "USER=tester"}, {"%tulve%.pix", "%tulve%.rgb", "p.bmp"}},
    };
    const std::string tmp_line[] = {"missing/", ""};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        for (const bool was_there : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (was_there ? ", a file had the name" : ""));
            test::sandbox box;
            box.write("p.bmp", picture);
            if (was_there) place_earlier(box, c.destination);
            test::run_options opt;
            opt.env = c.env;
            const test::run_result r = test::run_tulve(box, c.args, opt);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, test::banner() + test::env_line(tmp_line[i]) +
                                 cp932(driver::msg::temp_open));
            EXPECT_EQ(box.files(), c.left);
            EXPECT_EQ(box.read(c.destination), was_there ? earlier : "");
            if (was_there) {
                EXPECT_EQ(mode_of(box.path(c.destination)), earlier_mode);
            }
        }
    }
}

bytes converted(const bytes& source) {
    test::sandbox box;
    box.write("p.bmp", source);
    EXPECT_EQ(test::run_tulve(box, {"p.bmp"}).status, 0);
    return box.read("p.mag");
}

// A completed run replaces the earlier file with one of the same
// permissions. Through a link the file it leads to is replaced and the link
// stays; a second name of the earlier file keeps the earlier picture.
TEST(Destination, CompletedRunReplacesTheEarlierFile) {
    const bytes source = img::bmp_picture(24, 8, 8, {});
    const bytes expected = converted(source);
    {
        test::sandbox box;
        box.write("p.bmp", source);
        place_earlier(box, "p.mag");
        // Under root the new file belongs to the earlier file's owner too.
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(box.path("p.mag").c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(test::run_tulve(box, {"p.bmp"}).status, 0);
        EXPECT_EQ(box.read("p.mag"), expected);
        EXPECT_EQ(mode_of(box.path("p.mag")), earlier_mode);
        EXPECT_EQ(box.files(), (strings{"p.bmp", "p.mag"}));
        struct stat st;
        ASSERT_EQ(::stat(box.path("p.mag").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
    }
    {
        test::sandbox box;
        box.write("p.bmp", source);
        ASSERT_EQ(::mkdir(box.path("pics").c_str(), 0755), 0);
        place_earlier(box, "pics/real.mag");
        ASSERT_EQ(::symlink("pics/real.mag", box.path("link.mag").c_str()), 0);
        EXPECT_EQ(test::run_tulve(box, {"p.bmp", "link.mag"}).status, 0);
        struct stat st;
        ASSERT_EQ(::lstat(box.path("link.mag").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(box.read("pics/real.mag"), expected);
        EXPECT_EQ(mode_of(box.path("pics/real.mag")), earlier_mode);
        EXPECT_EQ(box.files(), (strings{"link.mag", "p.bmp", "pics"}));
        box.write("x.txt", "not a picture");
        EXPECT_EQ(test::run_tulve(box, {"x.txt", "link.mag"}).status, 1);
        ASSERT_EQ(::lstat(box.path("link.mag").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(box.read("pics/real.mag"), expected);
    }
    {
        test::sandbox box;
        box.write("p.bmp", source);
        place_earlier(box, "p.mag");
        ASSERT_EQ(::link(box.path("p.mag").c_str(), box.path("second.mag").c_str()), 0);
        EXPECT_EQ(test::run_tulve(box, {"p.bmp"}).status, 0);
        EXPECT_EQ(box.read("p.mag"), expected);
        EXPECT_EQ(box.read("second.mag"), earlier);
        EXPECT_EQ(box.files(), (strings{"p.bmp", "p.mag", "second.mag"}));
    }
}

// What could not be written before is still refused, and left alone: a
// read-only file (for a user other than root), a folder, the source itself
// under another name.
TEST(Destination, RefusedAsBefore) {
    const bytes source = img::bmp_picture(24, 8, 8, {});
    {
        test::sandbox box;
        box.write("p.bmp", source);
        box.write("ro.mag", earlier);
        ASSERT_EQ(::chmod(box.path("ro.mag").c_str(), 0444), 0);
        test::run_options opt;
        opt.as_nobody = true;
        const test::run_result r = test::run_tulve(box, {"p.bmp", "ro.mag"}, opt);
        if (r.status != test::no_unprivileged_run) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::dest_create));
            EXPECT_EQ(box.read("ro.mag"), earlier);
            EXPECT_EQ(box.files(), (strings{"p.bmp", "ro.mag"}));
        }
    }
    {
        test::sandbox box;
        box.write("p.bmp", source);
        ASSERT_EQ(::mkdir(box.path("sub").c_str(), 0755), 0);
        const test::run_result r = test::run_tulve(box, {"p.bmp", "sub"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::dest_create));
        EXPECT_EQ(box.files(), (strings{"p.bmp", "sub"}));
    }
    {
        test::sandbox box;
        box.write("p.bmp", source);
        ASSERT_EQ(::symlink("p.bmp", box.path("p.mag").c_str()), 0);
        const test::run_result r = test::run_tulve(box, {"p.bmp"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, test::banner() + cp932(driver::msg::dest_is_source));
        EXPECT_EQ(box.read("p.bmp"), source);
        EXPECT_EQ(box.files(), (strings{"p.bmp", "p.mag"}));
    }
}

}  // namespace
