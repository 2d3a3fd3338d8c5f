// Console texts leave the program as code page 932.
#include <gtest/gtest.h>

#include <string>

#include "driver/messages.h"
#include "mag/messages.h"
#include "platform/cp932.h"
#include "readers/messages.h"
#include "reduce/messages.h"
#include "support/harness.h"

namespace {

// N is deduced from the array, so a message added to a list is covered without a count to update.
// EXPECT rather than ASSERT lets the loop go on after a bad text.
template <std::size_t N>
void expect_all_convert(const char* const (&texts)[N]) {
    for (const char* t : texts) {
        std::string out;
        EXPECT_TRUE(platform::to_cp932(t, out)) << t;
        // The program's table agrees with glibc's converter.
        EXPECT_EQ(out, test::cp932(t)) << t;
    }
}

TEST(Cp932, EveryMessageOfTheProgramConverts) {
    expect_all_convert(driver::msg::all);
    expect_all_convert(readers::msg::all);
    expect_all_convert(reduce::msg::all);
    expect_all_convert(mag::msg::all);
}

// Expected bytes are written out here, independent of glibc: four half-width katakana give four
// bytes, one kanji gives two, and ASCII such as %s stays as it is.
TEST(Cp932, KnownBytes) {
    struct { const char* utf8; const char* bytes; } cases[] = {
        {"ﾌｧｲﾙ", "\xCC\xA7\xB2\xD9"},
        {"謎", "\x93\xE4"},
        {"×", "\x81\x7E"},
        {"。", "\x81\x42"},
        {"ABC %s", "ABC %s"},
    };
    for (auto& c : cases) {
        std::string out;
        EXPECT_TRUE(platform::to_cp932(c.utf8, out));
        EXPECT_EQ(out, c.bytes) << c.utf8;
    }
}

TEST(Cp932, UnknownCharacterIsReported) {
    std::string out;
    EXPECT_FALSE(platform::to_cp932("\xE2\x82\xAC", out));  // the euro sign
    // The three UTF-8 bytes become one question mark, so only the false result tells this from a
    // real "?".
    EXPECT_EQ(out, "?");
}

}  // namespace
