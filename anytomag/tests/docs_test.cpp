// The README's anytomag pictures: docs/anytomag-photo-pc98.png and
// docs/anytomag-photo-auto.png are what `anytomag --pc98 --preview` and
// `anytomag --pc98 --auto-palette --preview` make of docs/anytomag-photo.jpg
// today.
#include <gtest/gtest.h>

#include <vips/vips8>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

const std::string source_dir = TULVE_SOURCE_DIR;
const char* const regenerate = "docs/ is out of date: run sh tools/make_docs.sh";

// Each case converts the photo afresh in its own sandbox and compares the preview with the stored
// picture pixel by pixel. A failed ASSERT leaves the whole test, so the second case then does not
// run.
TEST(Docs, PreviewPictureIsCurrent) {
    const struct {
        std::vector<std::string> options;
        const char* picture;
    } cases[] = {
        {{"--pc98", "--preview"}, "anytomag-photo-pc98.png"},
        {{"--pc98", "--auto-palette", "--preview"}, "anytomag-photo-auto.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        test::sandbox box, tmp;
        // Working on a copy keeps the converter's output in the sandbox, out of docs/.
        box.write("anytomag-photo.jpg", read_file(source_dir + "/docs/anytomag-photo.jpg"));
        std::vector<std::string> env = environment(tmp.dir());
        // Entries are replaced by position, so this depends on the order in which environment()
        // lists them.
        env[0] = "MACHINE=PC98", env[1] = "USER=docs";
        std::vector<std::string> args = c.options;
        args.push_back("anytomag-photo.jpg");
        const result r = run(box.dir(), args, env);
        ASSERT_EQ(r.status, 0) << r.err;
        start_vips();
        // A libvips of another version may round a few pixels otherwise.
        const vips::VImage now = vips::VImage::new_from_file(box.path("anytomag-photo.mag.png").c_str());
        const vips::VImage docs = vips::VImage::new_from_file((source_dir + "/docs/" + c.picture).c_str());
        ASSERT_EQ(now.width(), 640) << regenerate;
        ASSERT_EQ(docs.width(), 640) << regenerate;
        ASSERT_EQ(docs.height(), 400) << regenerate;
        // Equal bands give 255 and others 0; bandand leaves 255 only where all bands match, so the
        // average over 255 is the share of identical pixels. Of 640 x 400 = 256000 pixels, fewer
        // than 5120 may differ.
        const double same = (now == docs).bandand().avg() / 255.0;
        EXPECT_GT(same, 0.98) << regenerate;
    }
}

}  // namespace
