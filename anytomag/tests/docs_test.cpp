// anytomag in the documents: the pictures docs/anytomag-photo-pc98.png and
// docs/anytomag-photo-auto.png are what `anytomag --pc98 --preview` and
// `anytomag --pc98 --auto-palette --preview` make of docs/anytomag-photo.jpg
// today, and the README's quick start does what it says, run as written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include <vips/vips8>

#include "run.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

using namespace anytomag_test;

const std::string source_dir = TULVE_SOURCE_DIR;
const char* const regenerate = "docs/ is out of date: run sh tools/make_docs.sh";

TEST(Docs, PreviewPictureIsCurrent) {
    const struct {
        std::vector<std::string> options;
        const char* picture;
    } cases[] = {
        {{"--pc98", "--fixed-palette", "--preview"}, "anytomag-photo-pc98.png"},
        {{"--pc98", "--preview"}, "anytomag-photo-auto.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        test::sandbox box, tmp;
        box.write("anytomag-photo.jpg", read_file(source_dir + "/docs/anytomag-photo.jpg"));
        std::vector<std::string> env = environment(tmp.dir());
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
        const double same = (now == docs).bandand().avg() / 255.0;
        EXPECT_GT(same, 0.98) << regenerate;
    }
}

// The lines of the ```sh blocks of the README's quick start.
std::vector<std::string> quick_start_lines() {
    std::istringstream in(read_file(source_dir + "/README.md"));
    std::vector<std::string> lines;
    bool section = false, block = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("## ", 0) == 0) section = l == "## Quick start";
        if (!section) continue;
        if (l.rfind("```", 0) == 0)
            block = !block && l == "```sh";
        else if (block && !l.empty())
            lines.push_back(l);
    }
    return lines;
}

// The word after `-o` in a command line.
std::string output_folder(const std::string& line) {
    std::istringstream words(line);
    for (std::string w; words >> w;)
        if (w == "-o" && words >> w) return w;
    return "";
}

// The quick start, through bash in a folder holding `pics/` with a photo
// larger than the screen and a drawing: every picture gets its MAG file,
// within the screen, and its preview in the folder given to -o.
TEST(Docs, QuickStartWorksAsWritten) {
    const std::vector<std::string> lines = quick_start_lines();
    ASSERT_FALSE(lines.empty()) << "the README has no quick start";
    std::string folder;
    for (const std::string& l : lines)
        if (l.rfind("anytomag ", 0) == 0) folder = output_folder(l);
    ASSERT_FALSE(folder.empty()) << "the quick start has no anytomag line with -o";

    test::sandbox box, tmp;
    ASSERT_EQ(mkdir(box.path("pics").c_str(), 0755), 0);
    write_picture(box.path("pics/photo.jpg"), gradient(960, 640, 1));
    write_picture(box.path("pics/drawing.png"), halves(320, 200, {255, 0, 0}, {0, 0, 255}));

    std::string bin_dir = ANYTOMAG_BINARY;
    bin_dir.erase(bin_dir.rfind('/'));
    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        test::process_options p;
        p.argv = {"/bin/bash", "-o", "pipefail", "-c", l};
        p.env = {"PATH=" + bin_dir + ":/usr/bin:/bin", "HOME=" + box.dir(), "TMPDIR=" + tmp.dir()};
        p.cwd = box.dir();
        const test::process_result r = test::run_process(p);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    for (const char* stem : {"photo", "drawing"}) {
        SCOPED_TRACE(stem);
        const std::string mag = box.path(folder + "/" + stem + ".mag");
        const mag_picture m = decode(read_file(mag));
        ASSERT_EQ(m.error, "");
        EXPECT_LE(m.width, 640);
        EXPECT_LE(m.height, 400);
        EXPECT_TRUE(box.exists(folder + "/" + stem + ".mag.png"));
    }
}

}  // namespace
