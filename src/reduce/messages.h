// Console texts of the colour reduction, in UTF-8 (written in the console's
// encoding by platform::print).
#pragma once

namespace reduce::msg {

inline constexpr const char* phase2_read = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。";

// Every text above, for the test that all of them convert to code page 932.
inline constexpr const char* all[] = {phase2_read};

}  // namespace reduce::msg
