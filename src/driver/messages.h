// Console texts of the command line and driver, in UTF-8. They leave the
// program in the console's encoding (code page 932, or UTF-8 on a UTF-8
// terminal) through platform::print; %s arguments are written unconverted.
#pragma once

#include "driver/version.h"

namespace driver::msg {

inline constexpr const char* banner = "BMP & ICO to MAG converter 'TULVE' Ver" TULVE_VERSION "\n";
inline constexpr const char* author = "Free software for PC-98 picture preparation\n";

inline constexpr const char* usage_head =
    "\nUsage: TULVE SOURCE.BMP(ICO) [DESTINATION.MAG] [/option]\n\n";
inline constexpr const char* usage_lines[] = {
    "Options: /16     16色MAGﾃﾞｰﾀを生成する (default)\n",
    "         /8      8色MAGﾃﾞｰﾀを生成する\n",
    "         /G      自然画像ﾓｰﾄﾞ\n",
    "         /Mname  ﾒﾓをﾌｧｲﾙから読み込む\n",
    "         /M      ﾒﾓを付けない\n",
    "         /Pname  ﾊﾟﾚｯﾄをﾌｧｲﾙから読み込む\n",
    "         /A      入力ﾌｧｲﾙの属性表示のみ\n",
    "         /Innn   変換するｱｲｺﾝの番号を指定する\n",
};

// Command line
inline constexpr const char* bad_parameter = "ﾊﾟﾗﾒｰﾀが誤っています。\n";
inline constexpr const char* no_pallet_name = "ﾊﾟﾚｯﾄのﾌｧｲﾙ名がありません。\n";
inline constexpr const char* bad_icon_no = "ｱｲｺﾝ番号が誤っています。\n";
inline constexpr const char* name_too_long = "ﾌｧｲﾙ名が長すぎます。(63ﾊﾞｲﾄまで)\n";

// Preparation and files (bad_extension_name and bad_extension go through error())
inline constexpr const char* bad_source_name =
    "入力ﾌｧｲﾙ名に拡張子が付けられていないか、誤りがあります。";
inline constexpr const char* no_memo_area = "ﾒﾓの領域が取れませんでした。\n";
inline constexpr const char* source_open = "ｿｰｽﾌｧｲﾙをｵｰﾌﾟﾝ出来ません。\n";
inline constexpr const char* dest_create = "ﾃﾞｨｽﾃｨﾈｰｼｮﾝﾌｧｲﾙを作成出来ません。\n";
inline constexpr const char* dest_is_source =
    "ﾃﾞｨｽﾃｨﾈｰｼｮﾝﾌｧｲﾙがｿｰｽﾌｧｲﾙと同じです。\n";
inline constexpr const char* temp_open = "ﾃﾝﾎﾟﾗﾘﾌｧｲﾙをｵｰﾌﾟﾝ出来ません。\n";
inline constexpr const char* bad_extension = "ｻﾎﾟｰﾄしていない拡張子です。";

// Environment line and progress line
inline constexpr const char* machine_line = "MACHINE=%s, ";
inline constexpr const char* user_line = "USER=%s, ";
inline constexpr const char* tmp_line = "TMP=%s\n";
inline constexpr const char* name_line = "ﾌｧｲﾙ名 = %s\n";
inline constexpr const char* default_user = ">謎<             ";  // 17 bytes in CP932
inline constexpr const char* phase2 = "\x1b[80DPhase 2/3 ";
inline constexpr const char* phase3 = "\x1b[80DPhase 3/3 ";
inline constexpr const char* writing =
    "\x1b[80D                                                                               "
    "\x1b[80Dfile writing.";
inline constexpr const char* done = "\x1b[80Ddone.        \n";

// Memo file
inline constexpr const char* file_open = "%s がｵｰﾌﾟﾝ出来ませんでした。\n";
inline constexpr const char* file_read = "%s が読み込めませんでした。\n";
inline constexpr const char* memo_line = "memo=%s\n";

// Palette file
inline constexpr const char* pallet_format = "%s の書式が誤っています。\n%s\n";
inline constexpr const char* pallet_notice = "ﾊﾟﾚｯﾄは %s のﾃﾞｰﾀを使用します。\n";

// Every text above, for the test that all of them convert to code page 932.
inline constexpr const char* all[] = {
    banner, author, usage_head, usage_lines[0], usage_lines[1], usage_lines[2],
    usage_lines[3], usage_lines[4], usage_lines[5], usage_lines[6], usage_lines[7],
    bad_parameter, no_pallet_name, bad_icon_no, name_too_long, bad_source_name,
    no_memo_area, source_open, dest_create, dest_is_source, temp_open, bad_extension,
    machine_line, user_line, tmp_line, name_line, default_user, phase2, phase3, writing,
    done, file_open, file_read, memo_line, pallet_format, pallet_notice,
};

}  // namespace driver::msg
