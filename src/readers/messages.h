// Console texts of the source image readers, in UTF-8 (written in the
// console's encoding by platform::print). The codes in parentheses name the
// failing step.
#pragma once

namespace readers::msg {

// Buffer requests of alloc(), in the order of the requests.
inline constexpr const char* a[] = {
    "ﾒﾓﾘが足りません。(a1)",
    "ﾒﾓﾘが足りません。(a2)",
    "ﾒﾓﾘが足りません。(a3)",
    "ﾒﾓﾘが足りません。(a4)",
    "ﾒﾓﾘが足りません。(a5)",
    "ﾒﾓﾘが足りません。(a6)",
    "ﾒﾓﾘが足りません。(a7)",
    "ﾒﾓﾘが足りません。(a8)",
    "ﾒﾓﾘが足りません。(a9)",
    "ﾒﾓﾘが足りません。(a10)",
};

// Bitmap header reader
inline constexpr const char* windows_type = "BMPﾌｧｲﾙ (Windowsﾀｲﾌﾟ)  ";
// Printed before the rest of the core header is read and has no line end, so the attribute texts,
// or a b5 failure, follow it on the same line.
inline constexpr const char* os2_type = "BMPﾌｧｲﾙ (OS/2ﾀｲﾌﾟ)  ";
// Chosen by a nonzero compression value alone, whatever the depth; the OS/2 type reports 0 and so
// never shows it.
inline constexpr const char* compressed = "圧縮形式, ";
// Shown before the depth is looked up in the decoder table, so a depth that is then refused, such
// as 16, still appears.
inline constexpr const char* attr_bits = "ﾋﾞｯﾄ幅 = %d, ";
// Takes width, then height, both as int; a top-down Windows bitmap shows its height as negative.
inline constexpr const char* attr_size = "画像ｻｲｽﾞ= %d×%d, ";
// Ends the attribute line. The count is 0 when no palette area exists: with bfOffBits 54 and a
// 40-byte header, 54 - 14 - 40 = 0.
inline constexpr const char* attr_pallet = "ﾊﾟﾚｯﾄ数 = %d\n";
inline constexpr const char* phase1 = "Phase 1/3 ";
inline constexpr const char* not_bmp = "BMPﾌｧｲﾙではありません。";
// Refuses a biClrUsed above 256, which keeps palette conversion within the 256-entry tables.
inline constexpr const char* bad_data_form = "ｻﾎﾟｰﾄしていないﾃﾞｰﾀ形式です。";
// Serves two refusals: a palette area outside 0 to 1024 bytes when entries are expected, and a
// depth without a decoder.
inline constexpr const char* bad_image_form = "ｻﾎﾟｰﾄしていない画像形式です。";
inline constexpr const char* bad_header_size = "ｻﾎﾟｰﾄしていないﾍｯﾀﾞｰ形式です。";
// Also covers derived sizes: width 10921 fits 16 bits, but rounds up to 10924, and 3 * 10924 =
// 32772 exceeds 32767.
inline constexpr const char* too_large = "画像ｻｲｽﾞが大きすぎます。";

inline constexpr const char* b1 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b1)";
inline constexpr const char* b2 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b2)";
inline constexpr const char* b3 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b3)";
// Only a palette read that delivers nothing or fails ends here; a short one is accepted and its
// missing entries stay black.
inline constexpr const char* b4 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b4)";
inline constexpr const char* b5 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b5)";
inline constexpr const char* b6 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b6)";
inline constexpr const char* b7 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b7)";
inline constexpr const char* b8 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b8)";
inline constexpr const char* b9 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b9)";
inline constexpr const char* b10 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b10)";
inline constexpr const char* b11 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b11)";
inline constexpr const char* b12 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b12)";
inline constexpr const char* b13 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b13)";
inline constexpr const char* b14 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b14)";
inline constexpr const char* b15 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b15)";
inline constexpr const char* b16 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b16)";
inline constexpr const char* b17 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b17)";
inline constexpr const char* b18 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b18)";
inline constexpr const char* b19 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b19)";
inline constexpr const char* b20 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b20)";
inline constexpr const char* b21 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b21)";
inline constexpr const char* b22 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b22)";
inline constexpr const char* b23 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b23)";
inline constexpr const char* b24 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b24)";
inline constexpr const char* b25 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b25)";
// A text added to this header also needs its own entry in `all`, which is listed by hand, or the
// conversion test passes over it.
inline constexpr const char* b26 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(b26)";

// Icon reader
inline constexpr const char* icon_count = "ICOﾌｧｲﾙ  含まれるｱｲｺﾝの数 = %d\n";
inline constexpr const char* icon_attr = "%d番目のｱｲｺﾝ  画像ｻｲｽﾞ= %d×%d, 色数 = %d\n";
// Also raised when an icon before the selected one has no layout, because its size cannot be added
// to the distance to skip.
inline constexpr const char* bad_color_count = "ｻﾎﾟｰﾄしていない色数のｱｲｺﾝです。";
inline constexpr const char* i1 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(i1)";
inline constexpr const char* i2 = "ICOﾌｧｲﾙではありません。(i2)";
inline constexpr const char* i3 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(i3)";
inline constexpr const char* i4 = "指定された番号のｱｲｺﾝはありません。(i4)";
// Covers both the skip and the palette read. Behind one 32×32 icon of 16 colours the skip is 40 +
// (40 + 64 + 512 + 128) = 784 bytes.
inline constexpr const char* i5 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(i5)";
inline constexpr const char* i6 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(i6)";
inline constexpr const char* i7 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(i7)";
inline constexpr const char* i8 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(i8)";
inline constexpr const char* i9 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(i9)";
inline constexpr const char* i10 = "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(i10)";
inline constexpr const char* i11 = "ﾃﾝﾎﾟﾗﾘの容量が足りないか、ﾌｧｲﾙの書き込みｴﾗｰが発生しました。(i11)";

// Every text above, for the test that all of them convert to code page 932.
inline constexpr const char* all[] = {
    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], windows_type, os2_type,
    compressed, attr_bits, attr_size, attr_pallet, phase1, not_bmp, bad_data_form,
    bad_image_form, bad_header_size, too_large, icon_count, icon_attr, bad_color_count,
    b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b16, b17, b18, b19,
    b20, b21, b22, b23, b24, b25, b26, i1, i2, i3, i4, i5, i6, i7, i8, i9, i10, i11,
};

}  // namespace readers::msg
