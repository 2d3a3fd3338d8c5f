// The memo file (/Mname): the first line, read in DOS text mode, less its
// last byte, shown as "memo=..." before the source is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/messages.h"
#include "support/harness.h"

namespace {

using strings = std::vector<std::string>;

// What follows the memo line when the run goes on to the unknown extension.
std::string rest_of_run() {
    return test::env_line() + test::cp932("ﾌｧｲﾙ名 = PICT.TXT\n") +
           test::cp932(driver::msg::bad_extension) + "\n";
}

test::run_result run_with_memo(const std::string& content, const strings& switches) {
    test::sandbox box;
    box.write("PICT.TXT", "x");
    box.write("memo.txt", content);
    strings args = {"PICT.TXT"};
    args.insert(args.end(), switches.begin(), switches.end());
    return test::run_tulve(box, args);
}

TEST(Memo, FirstLineLessItsLastByte) {
    struct {
        std::string content, memo;
    } cases[] = {
        {"Hello\r\nWorld\r\n", "Hello"},
        {"Hello", "Hell"},                     // no line end: the o goes
        {"\nHello\n", ""},
        {"A\nB\n", "A"},
        {"H\re\rllo\r\n", "Hello"},            // carriage returns are dropped
        {"Hel\x1Alo\n", "He"},                 // Ctrl-Z ends the file
        {"ab" + std::string(1, '\0') + "cd\n", "a"},  // the text ends at a zero byte
        {"\x93\xE4\x82\xA0 100%s %d\n", "\x93\xE4\x82\xA0 100%s %d"},  // bytes as they are
        {std::string(1021, 'a') + "\nB\n", std::string(1021, 'a')},
        {std::string(1022, 'a') + "\n", std::string(1021, 'a')},
        {std::string(2000, 'a') + "\n", std::string(1021, 'a')},
    };
    for (auto& c : cases) {
        auto r = run_with_memo(c.content, {"/Mmemo.txt"});
        EXPECT_EQ(r.out, test::banner() + "memo=" + c.memo + "\n" + rest_of_run())
            << testing::PrintToString(c.content.substr(0, 40));
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Memo, NothingToRead) {
    for (std::string content : {"", "\x1A", "\x1AHello\n", "\r\r"}) {
        auto r = run_with_memo(content, {"/Mmemo.txt"});
        EXPECT_EQ(r.out, test::banner() + "memo.txt" + test::cp932(" が読み込めませんでした。\n"))
            << testing::PrintToString(content);
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Memo, FileMissing) {
    auto r = run_with_memo("", {"/Mnone.txt"});
    EXPECT_EQ(r.out, test::banner() + "none.txt" + test::cp932(" がｵｰﾌﾟﾝ出来ませんでした。\n"));
    EXPECT_EQ(r.status, 1);
}

// The last /M decides: a later /Mname reads the file, a later /M does not
// even open it.
TEST(Memo, LastSwitchDecides) {
    auto r = run_with_memo("Hi\n", {"/M", "-mmemo.txt"});
    EXPECT_EQ(r.out, test::banner() + "memo=Hi\n" + rest_of_run());
    r = run_with_memo("Hi\n", {"/Mnone.txt", "/m"});
    EXPECT_EQ(r.out, test::banner() + rest_of_run());
    r = run_with_memo("Hi\n", {"/Mnone.txt", "/Mmemo.txt"});
    EXPECT_EQ(r.out, test::banner() + "memo=Hi\n" + rest_of_run());
}

}  // namespace
