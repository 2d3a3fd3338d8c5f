// The clean-up of a failed run removes only files this run made: a
// destination that is not a regular file survives it.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
