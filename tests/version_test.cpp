// One version: everything that shows the version shows the one of CMake's
// project(), which the build passes in as TULVE_VERSION. The programs are run
// as a user runs them; the manual pages, the changelog and the Makefile (which
// names the Windows zip and the source tarball) are read from the source tree. The web
// page's footer is checked by the browser tests, the packages by make
// test-deb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using strings = std::vector<std::string>;

const std::string version = TULVE_VERSION;
const std::string source_dir = TULVE_SOURCE_DIR;

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Version, IsAPlainDottedNumber) {
    // What the Makefile's reading of project() and the package names expect.
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
    EXPECT_NE(version.find('.'), std::string::npos) << version;
}

TEST(Version, EveryProgramShowsIt) {
    const char* const shell_path = std::getenv("PATH");
    const struct {
        const char* what;
        strings command;  // empty: the built tulve
        std::string first_line;
    } cases[] = {
        {"tulve's banner", {}, "BMP & ICO to MAG converter 'TULVE' Ver" + version},
#ifdef MAGTOPNG_BINARY
        {"magtopng --version", {MAGTOPNG_BINARY, "--version"}, "magtopng " + version},
#endif
#ifdef ANYTOMAG_BINARY
        {"anytomag --version", {ANYTOMAG_BINARY, "--version"}, "anytomag " + version},
#endif
        {"make version (the zip's and the tarball's names)",
         {"/bin/sh", "-c", "exec make -s --no-print-directory -C \"$0\" version", source_dir},
         version},
    };
    for (const auto& c : cases) {
        test::sandbox box;
        test::run_options options;
        options.program = c.command;
        options.env.push_back(std::string("PATH=") + (shell_path ? shell_path : "/usr/bin:/bin"));
        const test::run_result r = test::run_tulve(box, {}, options);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(first_line(r.out), c.first_line) << c.what;
    }
}

TEST(Version, TheDefaultCommentOfAMagFileCarriesIt) {
    test::sandbox box;
    box.write("a.bmp", read_file(source_dir + "/samples/sample.bmp"));
    ASSERT_EQ(test::run_tulve(box, {"a.bmp"}).status, 0);
    const std::string comment = "  Coded by TULVE v" + version + " \x1a";
    // Behind the signature, the machine code, a space and the user name.
    EXPECT_EQ(box.read("a.mag").substr(30, comment.size()), comment);
}

TEST(Version, EveryManualPageShowsIt) {
    const struct {
        const char* page;
        const char* title;
        const char* name;
    } pages[] = {
        {"tulve.1", "TULVE", "tulve"},
        {"magtopng/magtopng.1", "MAGTOPNG", "magtopng"},
        {"anytomag/anytomag.1", "ANYTOMAG", "anytomag"},
    };
    for (const auto& p : pages)
        EXPECT_EQ(first_line(read_file(source_dir + "/" + p.page)),
                  std::string(".TH ") + p.title + " 1 \"\" \"" + p.name + " " + version +
                      "\" \"User Commands\"")
            << p.page;
}

TEST(Version, IsTheLatestReleaseOfTheChangelog) {
    std::istringstream changelog(read_file(source_dir + "/CHANGELOG.md"));
    std::string line;
    while (std::getline(changelog, line))
        if (line.rfind("## [", 0) == 0 && line != "## [Unreleased]") break;
    EXPECT_EQ(line.substr(0, line.find(']') + 1), "## [" + version + "]");
}

}  // namespace
