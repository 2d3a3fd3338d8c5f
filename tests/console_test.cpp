// The console's encoding: on a terminal whose locale is UTF-8 the program's
// texts arrive in UTF-8; in a pipe, or on a terminal in any other locale, as
// code page 932. What comes from outside (file names, environment values,
// the memo, a faulty palette line) arrives as its bytes stand, in both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"

namespace {

using strings = std::vector<std::string>;
using test::cp932;

const strings base_env = {"MACHINE=TEST", "USER=tester"};

strings with(const strings& locale) {
    strings env = base_env;
    env.insert(env.end(), locale.begin(), locale.end());
    return env;
}

test::run_result run(const test::sandbox& box, const strings& args, const strings& env,
                     bool terminal) {
    test::run_options opt;
    opt.env = env;
    opt.terminal = terminal;
    return test::run_tulve(box, args, opt);
}

// A small picture, so that a whole conversion shows its progress line.
void write_picture(const test::sandbox& box, const std::string& name) {
    std::vector<uint32_t> pixels(24 * 20);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 0x10307);
    box.write(name, test::img::bmp_picture(24, 24, 20, pixels));
}

// Runs the same command on a UTF-8 terminal and in a pipe: the terminal shows
// exactly the pipe's code page 932 bytes as iconv converts them to UTF-8.
void expect_terminal_shows_the_pipe_in_utf8(const strings& args, const strings& env,
                                            void (*prepare)(const test::sandbox&),
                                            int status) {
    SCOPED_TRACE(testing::PrintToString(args));
    test::sandbox piped_box, terminal_box;
    prepare(piped_box);
    prepare(terminal_box);
    const test::run_result piped = run(piped_box, args, env, false);
    const test::run_result shown = run(terminal_box, args, env, true);
    EXPECT_EQ(piped.status, status);
    EXPECT_EQ(shown.status, status);
    EXPECT_NE(shown.out, piped.out) << "the terminal got code page 932";
    EXPECT_EQ(shown.out, test::utf8_of_cp932(piped.out));
    EXPECT_EQ(terminal_box.files(), piped_box.files());
}

TEST(Console, Utf8TerminalShowsTheTextsInUtf8) {
    const strings env = with({"LANG=C.UTF-8"});
    // A conversion: banner, environment line, name, attributes, progress line.
    expect_terminal_shows_the_pipe_in_utf8(
        {"pict.bmp"}, env, [](const test::sandbox& b) { write_picture(b, "pict.bmp"); }, 0);
    // Failures: a source that is missing, a palette line that is wrong.
    expect_terminal_shows_the_pipe_in_utf8({"none.bmp"}, env, [](const test::sandbox&) {}, 1);
    expect_terminal_shows_the_pipe_in_utf8(
        {"pict.bmp", "/Ppal.txt"}, env,
        [](const test::sandbox& b) {
            write_picture(b, "pict.bmp");
            b.write("pal.txt", "0,0,0\n1,2,x\n");
        },
        1);
    // The usage text, and an attribute-only run.
    expect_terminal_shows_the_pipe_in_utf8({}, env, [](const test::sandbox&) {}, 0);
    expect_terminal_shows_the_pipe_in_utf8(
        {"pict.bmp", "/A"}, env, [](const test::sandbox& b) { write_picture(b, "pict.bmp"); }, 1);
}

TEST(Console, MessagesOnAUtf8TerminalReadAsWritten) {
    test::sandbox box;
    const test::run_result r = run(box, {"none.bmp"}, with({"LANG=C.UTF-8"}), true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              std::string(driver::msg::banner) + driver::msg::author + driver::msg::source_open);
}

// Whichever of LC_ALL, LC_CTYPE and LANG decides the character set decides
// the console; a pipe is always code page 932.
TEST(Console, LocaleAndOutputDecideTheEncoding) {
    const std::string utf8 = driver::msg::source_open;
    const std::string sjis = cp932(driver::msg::source_open);
    struct {
        strings locale;
        bool terminal;
        const std::string& expected;
    } cases[] = {
        {{"LANG=C.UTF-8"}, true, utf8},
        {{"LC_CTYPE=C.UTF-8"}, true, utf8},
        {{"LC_ALL=C.UTF-8", "LANG=C"}, true, utf8},
        {{"LANG=C.UTF-8", "LC_CTYPE=C"}, true, sjis},
        {{"LANG=C.UTF-8", "LC_ALL=C"}, true, sjis},
        {{"LC_ALL=C"}, true, sjis},
        {{}, true, sjis},                          // no locale: C
        {{"LANG=xx_XX.UTF-8"}, true, sjis},        // not installed: C
        {{"LANG=C.UTF-8"}, false, sjis},
        {{"LC_ALL=C.UTF-8"}, false, sjis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.locale) + (c.terminal ? " terminal" : " pipe"));
        test::sandbox box;
        const test::run_result r = run(box, {"none.bmp"}, with(c.locale), c.terminal);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, test::banner() + c.expected);
    }
}

// Names, environment values and the memo are the user's bytes: they are not
// converted in either encoding. The default user name is the program's text.
TEST(Console, OutsideBytesPassUnchanged) {
    const std::string kanji_utf8 = "\xE7\xB5\xB5";  // 絵 in UTF-8
    const std::string kanji_sjis = "\x8A\x47";      // 絵 in code page 932
    const std::string source = kanji_utf8 + ".bmp";
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        auto text = [&](const std::string& t) { return terminal ? t : cp932(t); };
        test::sandbox box;
        write_picture(box, source);
        box.write("memo.txt", kanji_sjis + "\n");
        ASSERT_EQ(mkdir(box.path(kanji_utf8).c_str(), 0700), 0);
        const test::run_result r =
            run(box, {source, "/A", "/Mmemo.txt"},
                {"MACHINE=" + kanji_sjis, "LANG=C.UTF-8", "TMP=" + kanji_utf8}, terminal);
        EXPECT_EQ(r.status, 1);
        const std::string head = text(std::string(driver::msg::banner) + driver::msg::author) +
                                 "memo=" + kanji_sjis + "\n" + "MACHINE=" + kanji_sjis +
                                 "  , USER=" + text(driver::msg::default_user) + ", TMP=" +
                                 kanji_utf8 + "/\n" + text("ﾌｧｲﾙ名 = ") + source + "\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head);
    }
}

// Each usage line takes as many columns on a UTF-8 terminal as it has code
// page 932 bytes: half-width katakana stay one column wide.
TEST(Console, UsageKeepsItsColumnsInUtf8) {
    test::sandbox box;
    const test::run_result r = run(box, {}, with({"LANG=C.UTF-8"}), true);
    ASSERT_EQ(r.status, 0);
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    int lines = 0;
    for (const char* line : driver::msg::usage_lines) {
        std::string text = line;
        text.pop_back();  // the line feed
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
        std::wstring wide(text.size(), L'\0');
        wide.resize(std::mbstowcs(&wide[0], text.c_str(), wide.size()));
        EXPECT_EQ(wcswidth(wide.c_str(), wide.size()), static_cast<int>(cp932(text).size()))
            << text;
        ++lines;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    EXPECT_EQ(lines, 8);
}

}  // namespace
