// --monitor from outside: fitted and filled for the monitor's 5:6 pixels,
// and the preview as the monitor shows it, which is magtopng --monitor's
// PNG of the same MAG file, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vips/vips8>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

// Written as 0xRRGGBB, the form in which the decoded picture gives its pixels.
constexpr uint32_t black = 0x000000, green = 0x00FF00;

TEST(Monitor, A4To3PictureFillsTheScreen) {
    for (const bool monitor : {false, true}) {
        SCOPED_TRACE(monitor ? "--monitor" : "square pixels");
        test::sandbox box, tmp;
        // 800 x 600 scaled to 400 lines is 533 columns wide. Two bars of 53 make 639 of 640
        // columns, and the odd one may fall on either side, so the columns checked below stay
        // clear of it.
        write_picture(box.path("in.png"), filled(800, 600, {0, 255, 0}));
        std::vector<std::string> args{"--pc98", "in.png"};
        // With pixels 5 wide and 6 high the screen measures 640 * 5 by 400 * 6, or 3200 to 2400.
        // That is 4:3 like the source, so no bars remain.
        if (monitor) args.insert(args.begin(), "--monitor");
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        const mag_picture m = decode(box.read("in.mag"));
        ASSERT_EQ(m.error, "");
        ASSERT_EQ(m.width, 640);
        ASSERT_EQ(m.height, 400);
        // Square pixels: 533 x 400 between bars of 53 columns.
        for (const int x : {0, 52, 587, 639})
            for (const int y : {0, 200, 399}) EXPECT_EQ(m.at(x, y), monitor ? green : black) << x << "," << y;
        EXPECT_EQ(m.at(320, 200), green);
    }
}

TEST(Monitor, PreviewIsMagtopngsMonitorView) {
    for (const char* colours : {"16", "256"}) {
        SCOPED_TRACE(colours);
        test::sandbox box, tmp;
        write_picture(box.path("in.png"), gradient(300, 200, 3));
        const result r =
            run(box.dir(), {"--colors", colours, "--pc98", "--monitor", "--preview", "in.png"}, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        // Both programs name their picture in.mag.png; a folder of its own keeps the two apart.
        ASSERT_EQ(mkdir(box.path("m").c_str(), 0755), 0);
        const result t = run_program(MAGTOPNG_BINARY, box.dir(), {"--monitor", "--pc98-colors", "-o", "m", "in.mag"},
                                     environment(tmp.dir()));
        ASSERT_EQ(t.status, 0) << t.err;
        const std::string preview = box.read("in.mag.png");
        // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
        EXPECT_TRUE(preview == box.read("m/in.mag.png"));
        start_vips();
        const vips::VImage shown = vips::VImage::new_from_buffer(preview, "");
        EXPECT_EQ(shown.width(), 640);
        // 400 lines, each 6/5 as high as a pixel is wide, make 480.
        EXPECT_EQ(shown.height(), 480);
    }
}

TEST(Monitor, NotWithKeepSize) {
    test::sandbox box, tmp;
    write_picture(box.path("in.png"), filled(8, 8, {1, 2, 3}));
    const result r = run(box.dir(), {"--monitor", "--keep-size", "in.png"}, environment(tmp.dir()));
    EXPECT_EQ(r.status, 2);
    // Refused before anything is written.
    EXPECT_EQ(box.files(), std::vector<std::string>{"in.png"});
}

}  // namespace
