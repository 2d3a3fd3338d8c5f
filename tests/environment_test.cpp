// MACHINE, USER and TMP from the environment, as the console line shows them
// (the fields are printed byte for byte, so the line shows their exact bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/messages.h"
#include "support/harness.h"

namespace {

using strings = std::vector<std::string>;

// Code page 932 bytes written independently of the program: ">" 謎 "<" and
// 13 spaces.
const std::string default_user = std::string(">\x93\xE4<") + std::string(13, ' ');
const std::string nazo = "\x93\xE4";  // 謎

// Runs up to the line of machine, user and TMP; the source's unknown
// extension then ends the run.
std::string env_line_of(const strings& env) {
    test::sandbox box;
    box.write("PICT.TXT", "x");
    test::run_options opt;
    opt.env = env;
    auto r = test::run_tulve(box, {"PICT.TXT"}, opt);
    EXPECT_EQ(r.status, 1);
    std::string head = test::banner();
    std::string tail = test::cp932("ﾌｧｲﾙ名 = PICT.TXT\n") +
                       test::cp932(driver::msg::bad_extension) + "\n";
    if (r.out.size() < head.size() + tail.size() || r.out.compare(0, head.size(), head) != 0 ||
        r.out.compare(r.out.size() - tail.size(), tail.size(), tail) != 0) {
        ADD_FAILURE() << "unexpected output: " << testing::PrintToString(r.out);
        return "";
    }
    return r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
}

std::string expected(const std::string& machine, const std::string& user,
                     const std::string& tmp = "") {
    return "MACHINE=" + machine + ", USER=" + user + ", TMP=" + tmp + "\n";
}

TEST(Environment, MachineCode) {
    struct {
        strings env;
        std::string machine;
    } cases[] = {
        {{}, "PC98"},
        {{"MACHINE="}, "PC98"},
        {{"MACHINE=X"}, "X   "},
        {{"MACHINE=ABCDEFG"}, "ABCD"},
        {{"MACHINE=ABCD"}, "ABCD"},
        {{"machine=X"}, "PC98"},
        {{"MACHINEX=Y"}, "PC98"},
        {{"MACHINEX=Y", "MACHINE=Z", "MACHINE=W"}, "Z   "},
        {{"MACHINE=AB" + nazo}, "AB" + nazo},
        {{"MACHINE=ABC" + nazo}, "ABC\x93"},  // the cut splits the character
        {{"MACHINE=" + std::string(5000, 'M')}, "MMMM"},
    };
    for (auto& c : cases) {
        strings env = c.env;
        env.push_back("USER=tester");
        EXPECT_EQ(env_line_of(env), expected(c.machine, "tester           "))
            << testing::PrintToString(c.env);
    }
}

TEST(Environment, UserName) {
    std::string twenty = "abcdefghijklmnopqrst";
    std::string nine_kanji;
    for (int i = 0; i < 9; ++i) nine_kanji += nazo;
    struct {
        strings env;
        std::string user;
    } cases[] = {
        {{}, default_user},
        {{"USER="}, default_user},
        {{"user=abc", "USERNAME=abc", "USER"}, default_user},
        {{"USER=abc"}, "abc" + std::string(14, ' ')},
        {{"USER=" + twenty}, twenty.substr(0, 17)},
        {{"USER=" + nine_kanji}, nine_kanji.substr(0, 17)},  // 8 and a half
        {{"USER=first", "USER=second"}, "first" + std::string(12, ' ')},
        {{"USER=" + std::string(5000, 'u')}, std::string(17, 'u')},
    };
    for (auto& c : cases) {
        strings env = {"MACHINE=TEST"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        EXPECT_EQ(env_line_of(env), expected("TEST", c.user)) << testing::PrintToString(c.env);
    }
}

// The values are taken in the environment's order, each setting by its own
// scan, and a long value affects no other setting.
TEST(Environment, ScratchDirectoryAndOrder) {
    EXPECT_EQ(env_line_of({"TMPDIR=x", "TMP=.", "TMP=..", "USER=u", "MACHINE=m"}),
              expected("m   ", "u" + std::string(16, ' '), "./"));
    EXPECT_EQ(env_line_of({"TMP=", "MACHINE=" + std::string(300, 'M'),
                           "USER=" + std::string(300, 'U')}),
              expected("MMMM", std::string(17, 'U')));
}

}  // namespace
