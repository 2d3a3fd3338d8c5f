// The clean-up of a failed run removes only files this run made: a
// destination that is not a regular file survives it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/harness.h"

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
