// The quality measure's own inputs: a MAG file is read as a PC-98 shows it,
// whichever way it is handed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "magview.h"
#include "quality.h"
#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

TEST(Quality, AMagFileIsShownAsItsDecodedPicture) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), gradient(48, 24, 3));
    const result r = run(box.dir(), {"a.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(box.path("a.mag"));
    magview::picture pic;
    ASSERT_EQ(magview::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pic), "");
    const vips::VImage from_file = quality::shown_file(box.path("a.mag")), decoded = quality::shown(pic);
    ASSERT_EQ(from_file.width(), decoded.width());
    ASSERT_EQ(from_file.height(), decoded.height());
    EXPECT_EQ((from_file - decoded).abs().max(), 0.0);
}

}  // namespace
