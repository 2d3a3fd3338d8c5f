// Console texts of the MAG encoder and writer, in UTF-8 (written in the
// console's encoding by platform::print). The codes in parentheses name the
// failing step.
#pragma once

namespace mag::msg {

inline constexpr const char* m1 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m1)";
inline constexpr const char* m2 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m2)";
inline constexpr const char* m3 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m3)";
inline constexpr const char* m4 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m4)";
inline constexpr const char* m5 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m5)";
inline constexpr const char* m6 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m6)";
inline constexpr const char* m7 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m7)";
inline constexpr const char* m8 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m8)";
inline constexpr const char* m9 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m9)";
inline constexpr const char* m10 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m10)";
inline constexpr const char* m11 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m11)";
inline constexpr const char* m12 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m12)";
inline constexpr const char* m13 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m13)";
inline constexpr const char* m14 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m14)";
inline constexpr const char* m15 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m15)";
inline constexpr const char* m16 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(m16)";
inline constexpr const char* m17 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m17)";
inline constexpr const char* m18 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(m18)";
inline constexpr const char* m19 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m19)";
inline constexpr const char* m20 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(m20)";
inline constexpr const char* m21 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m21)";
inline constexpr const char* m22 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(m22)";
inline constexpr const char* m23 = "ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(m23)";

// Every text above, for the test that all of them convert to code page 932.
inline constexpr const char* all[] = {
    m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11,
    m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23,
};

}  // namespace mag::msg
