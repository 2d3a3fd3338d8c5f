// --dos-names: each MAG file named 8.3, unique in its folder, the name said
// in the input's line; a second run gives the same names.
#include <gtest/gtest.h>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

TEST(DosNames, EightThreeAndUniqueInTheFolder) {
    test::sandbox box, tmp;
    struct named {
        const char* input;
        const char* mag;
    };
    const named names[] = {
        {"Short.png", "short.mag"},                     // replaces the short.mag there
        {"con.png", "con_.mag"},                        // a device's name
        {"hubble_deep_field.png", "hubble~1.mag"},      // HUBBLE_D.MAG is there already
        {"hubble_deep_sky.jpg", "hubble~2.mag"},
        {"my photo.v2.png", "myphotov.mag"},            // no spaces or dots, 8 at most
        {"日本語+x.gif", "____x.mag"},                   // a character MS-DOS has not: one _
    };
    box.write("HUBBLE_D.MAG", "not a picture of this run");
    box.write("short.mag", "an earlier output");
    std::vector<std::string> args{"--dos-names", "-j", "1"};
    for (const named& n : names) {
        write_picture(box.path(n.input), gradient(20, 10, 1));
        args.push_back(n.input);
    }
    std::string expected;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        expected.clear();
        for (const named& n : names)
            expected += std::string(n.input) + " -> " + n.mag + " (20 x 10, " +
                        std::to_string(box.read(n.mag).size()) + " bytes)\n";
        EXPECT_EQ(r.out, expected + "6 converted, 0 failed\n");
        EXPECT_EQ(box.read("HUBBLE_D.MAG"), "not a picture of this run");
        EXPECT_EQ(box.files().size(), 2 * std::size(names) + 1);
    }

    // Into another folder, where nothing is taken.
    const result r = run(box.dir(), {"--dos-names", "-o", "dos", "hubble_deep_field.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 43), "hubble_deep_field.png -> dos/hubble_d.mag (");
    EXPECT_TRUE(tmp.files().empty());
}

}  // namespace
