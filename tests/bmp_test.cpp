// The bitmap reader: headers, palette, attribute line, /A, and the
// uncompressed row decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "readers/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/phase1.h"

namespace {

using test::bytes;
using test::cp932;
namespace img = test::img;
namespace msg = readers::msg;

using outcome = test::reader_run;

// Runs the reader on the file under the fixed name src.bmp, which is why the tests expect just
// that name among the remaining files.
outcome run_program(const bytes& file, std::vector<std::string> switches = {}) {
    return test::run_reader("src.bmp", file, std::move(switches));
}

bytes line(const std::string& utf8) { return cp932(utf8) + "\n"; }
const bytes windows = cp932(msg::windows_type);
const bytes os2 = cp932(msg::os2_type);

// The sound starting point that the header cases spoil one field at a time: 256 black entries,
// biClrUsed 0, every pixel index 0. The height may be negative for top-down files, so the pixel
// count takes its absolute value.
img::bmp_fields eight_bit(int width, int height) {
    img::bmp_fields s;
    s.bits = 8;
    s.width = width;
    s.height = height;
    s.palette.resize(256);
    s.pixels.assign(static_cast<std::size_t>(width * std::abs(height)), 0);
    return s;
}

// Every refusal of a header: its message, at level 0, with the type label
// first when the type is known; nothing remains but the source.
TEST(BmpHeader, EveryRefusalPrintsItsMessage) {
    // The cuts below follow the layout: byte 10 lies inside the 14-byte file header, 14 is its
    // end, 16 splits the header size field, and 40 lies inside the Windows header, which ends at
    // 54.
    const bytes plain = img::bmp(eight_bit(4, 2));  // 54 + 1024 + 8 bytes

    img::bmp_fields too_many = eight_bit(4, 2);
    too_many.clr_used = 257;
    img::bmp_fields below_header = eight_bit(4, 2);
    below_header.off_bits = 50;  // palette area of -4 bytes
    img::bmp_fields huge_area = eight_bit(4, 2);
    // One 4-byte entry more than the 1024 bytes that 256 entries take.
    huge_area.off_bits = 54 + 1028;
    // The offset promises a full palette, but palette and rows are both empty, so the file ends at
    // byte 54 and the palette read finds nothing.
    img::bmp_fields no_palette_bytes = eight_bit(4, 2);
    no_palette_bytes.palette.clear();
    no_palette_bytes.pixels.clear();
    no_palette_bytes.data = "";
    no_palette_bytes.off_bits = 54 + 1024;
    img::bmp_fields odd_header = eight_bit(4, 2);
    odd_header.header_size = 64;
    img::bmp_fields v5 = eight_bit(4, 2);
    v5.header_size = 124;
    // The core header ends at 14 + 12 = 26. Cutting the file at 20 splits that header, and cutting
    // at 26 leaves it whole without a single palette byte.
    img::bmp_fields os2_4 = eight_bit(4, 2);
    os2_4.header_size = 12;
    os2_4.bits = 4;
    os2_4.palette.resize(16);
    // The depth is refused later than the other faults, after the attribute line has been printed,
    // so the expected output holds both lines.
    img::bmp_fields sixteen_bits;
    sixteen_bits.bits = 16;
    sixteen_bits.width = 4;
    sixteen_bits.height = 2;
    // Two rows of four 2-byte pixels, given as raw data because pack_rows is meant for 1, 4, 8 and
    // 24 bits.
    sixteen_bits.data = bytes(16, '\0');

    struct row {
        const char* what;
        bytes file;
        bytes expected;
    } rows[] = {
        {"empty file", "", line(msg::b1)},
        {"file header cut short", plain.substr(0, 10), line(msg::b1)},
        {"only the file header", plain.substr(0, 14), line(msg::b2)},
        {"header size cut short", plain.substr(0, 16), line(msg::b2)},
        {"not BM", "XY" + plain.substr(2), line(msg::not_bmp)},
        {"Windows header cut short", plain.substr(0, 40), windows + line(msg::b3)},
        {"V5 header cut short", img::bmp(v5).substr(0, 100), windows + line(msg::b3)},
        {"biClrUsed 257", img::bmp(too_many), windows + line(msg::bad_data_form)},
        {"palette area negative", img::bmp(below_header), windows + line(msg::bad_image_form)},
        {"palette area above 1024", img::bmp(huge_area), windows + line(msg::bad_image_form)},
        {"palette area missing", img::bmp(no_palette_bytes), windows + line(msg::b4)},
        {"core header cut short", img::bmp(os2_4).substr(0, 20), os2 + line(msg::b5)},
        {"OS/2 palette missing", img::bmp(os2_4).substr(0, 26), os2 + line(msg::b6)},
        {"header size 64", img::bmp(odd_header), line(msg::bad_header_size)},
        {"16 bits per pixel", img::bmp(sixteen_bits),
         test::bmp_attributes(true, 16, 4, 2, 0) + line(msg::bad_image_form)},
    };
    // The rows share these assertions, so `what` is appended to tell which case failed.
    for (const row& r : rows) {
        const outcome o = run_program(r.file);
        EXPECT_EQ(o.out, r.expected) << r.what;
        EXPECT_EQ(o.status, 1) << r.what;
        EXPECT_EQ(o.files, std::vector<std::string>{"src.bmp"}) << r.what;
    }
}

// Under /A the attribute line is the last output; the run ends with status 1
// and leaves no file behind.
TEST(BmpHeader, AttributeLines) {
    img::bmp_fields clr20 = eight_bit(4, 2);
    clr20.clr_used = 20;
    clr20.palette.resize(20);
    // With no palette bytes the default offset is 54, right behind the header. The attribute line
    // then reports 0 colours, although biClrUsed 0 on an 8-bit file with a full palette reports
    // 256.
    img::bmp_fields no_area = eight_bit(4, 2);
    no_area.palette.clear();
    img::bmp_fields rle4 = eight_bit(6, 3);
    rle4.bits = 4;
    rle4.compression = 2;
    rle4.palette.resize(16);
    // A bare end of bitmap is enough, since the run stops at the attribute line.
    rle4.data = img::rle(4).eob().str();
    img::bmp_fields os2_1;
    os2_1.header_size = 12;
    os2_1.bits = 1;
    os2_1.width = 13;
    os2_1.height = 7;
    os2_1.palette.resize(2);
    img::bmp_fields v4 = eight_bit(640, 400);
    v4.header_size = 108;
    img::bmp_fields top_down = eight_bit(4, -2);
    // A 24-bit file needs no palette, yet the colour count must follow biClrUsed: 3 here, against
    // 0 for the plain 24-bit case.
    img::bmp_fields rgb_with_palette;
    rgb_with_palette.width = rgb_with_palette.height = 1;
    rgb_with_palette.clr_used = 3;
    rgb_with_palette.palette.resize(3);
    // An undecodable depth still gets its attribute line under /A, with no refusal message after
    // it.
    img::bmp_fields deep = eight_bit(4, 2);
    deep.bits = 32;
    deep.palette.clear();

    struct row {
        const char* what;
        bytes file;
        bytes expected;
    } rows[] = {
        {"8 bits, biClrUsed 0", img::bmp(eight_bit(4, 2)), test::bmp_attributes(true, 8, 4, 2, 256)},
        {"8 bits, biClrUsed 20", img::bmp(clr20), test::bmp_attributes(true, 8, 4, 2, 20)},
        {"8 bits, no palette area", img::bmp(no_area), test::bmp_attributes(true, 8, 4, 2, 0)},
        {"24 bits", img::bmp_picture(24, 3, 5, {}), test::bmp_attributes(true, 24, 3, 5, 0)},
        {"24 bits, biClrUsed 3", img::bmp(rgb_with_palette),
         test::bmp_attributes(true, 24, 1, 1, 3)},
        {"RLE4", img::bmp(rle4), test::bmp_attributes(true, 4, 6, 3, 16, true)},
        {"OS/2 1 bit", img::bmp(os2_1), test::bmp_attributes(false, 1, 13, 7, 2)},
        {"V4 header", img::bmp(v4), test::bmp_attributes(true, 8, 640, 400, 256)},
        {"top-down", img::bmp(top_down), test::bmp_attributes(true, 8, 4, -2, 256)},
        {"32 bits", img::bmp(deep), test::bmp_attributes(true, 32, 4, 2, 0)},
    };
    for (const row& r : rows) {
        const outcome o = run_program(r.file, {"/A"});
        EXPECT_EQ(o.out, r.expected) << r.what;
        EXPECT_EQ(o.status, 1) << r.what;
        EXPECT_EQ(o.files, std::vector<std::string>{"src.bmp"}) << r.what;
    }
}

TEST(BmpHeader, TopDownBitmapEndsAtThePixelArrayRequest) {
    // The negative height passes the header checks and is printed as -2; the refusal follows the
    // attribute line and the run leaves no extra file.
    const outcome o = run_program(img::bmp(eight_bit(4, -2)));
    EXPECT_EQ(o.out, test::bmp_attributes(true, 8, 4, -2, 256) + line(msg::a[1]));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.files, std::vector<std::string>{"src.bmp"});
}

// ---- Decoded rows --------------------------------------------------------

using pixel = img::rgb;
const pixel black{0, 0, 0};

// The expected scratch file: rows of x_mag pixels, top line first.
bytes scratch(const std::vector<std::vector<pixel>>& rows) {
    // Three bytes a pixel in the order red, green, blue, with no header and no row padding.
    // Callers must spell out the columns past the picture width too: in these tests a width of 10
    // gives 12 columns, and a width of 1 gives 4.
    bytes out;
    for (const auto& row : rows)
        for (const pixel& p : row) {
            out += static_cast<char>(p.r);
            out += static_cast<char>(p.g);
            out += static_cast<char>(p.b);
        }
    return out;
}

// A palette whose entry i is (i, 255 - i, 2i mod 256): every index its own colour.
std::vector<pixel> ramp(int n) {
    // n must not exceed 256, or the entries would repeat. The casts do the wrapping: entry 200 has
    // blue 400 - 256 = 144.
    std::vector<pixel> p;
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                     static_cast<uint8_t>(2 * i)});
    return p;
}

TEST(BmpRows, EightBitsBottomLineFirst) {
    // Eight different indexes and a ramp without repeated colours make any swap of rows or columns
    // visible. The stored bytes are checked first, so that a fault in the fixture is not taken for
    // one in the reader.
    const auto pal = ramp(256);
    const bytes file = img::bmp_picture(8, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, pal);
    // The file stores 5 6 7 8 first: it lands at offset x_mag3, the top line at 0.
    EXPECT_EQ(file.substr(54 + 1024, 4), "\x05\x06\x07\x08");
    const test::phase1_result r = test::run_phase1(file);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rgb, scratch({{pal[1], pal[2], pal[3], pal[4]}, {pal[5], pal[6], pal[7], pal[8]}}));
}

TEST(BmpRows, OneBitColumnsPastTheWidthShowTheAlignmentBits) {
    const std::vector<pixel> pal = {{10, 20, 30}, {200, 210, 220}};
    img::bmp_fields s;
    s.bits = 1;
    s.width = 10;
    s.height = 1;
    s.palette = pal;
    // The explicit length keeps the zero bytes, at which a plain C string would end. Raw data is
    // needed because pack_rows writes zero alignment bits, and here column 10, the first past the
    // width, must be set to show up in the result.
    s.data = bytes("\xA0\x60\x00\x00", 4);  // 1010 0000 0110 0000: columns 0, 2, 9, 10 set
    const test::phase1_result r = test::run_phase1(img::bmp(s));
    EXPECT_EQ(r.status, 0);
    const pixel o = pal[0], i = pal[1];
    EXPECT_EQ(r.rgb, scratch({{i, o, i, o, o, o, o, o, o, i, i, o}}));
}

TEST(BmpRows, FourBitsHighNibbleIsTheLeftPixel) {
    const auto pal = ramp(16);
    img::bmp_fields s;
    s.bits = 4;
    s.width = 4;
    s.height = 1;
    s.palette = pal;
    // Four pixels fill two bytes; the other two only pad the row to 4 bytes.
    s.data = bytes("\x5A\x0F\x00\x00", 4);
    const test::phase1_result r = test::run_phase1(img::bmp(s));
    EXPECT_EQ(r.rgb, scratch({{pal[5], pal[10], pal[0], pal[15]}}));
}

TEST(BmpRows, TwentyFourBitsColumnsPastTheWidthStayBlack) {
    img::bmp_fields s;
    s.width = 10;
    s.height = 2;
    bytes row;
    // Bitmap pixels are stored blue, green, red, so these bytes come out as red 30 + x, green 20,
    // blue 10. Ten pixels make 30 bytes, and the two alignment bytes complete the row of 32.
    for (int x = 0; x < 10; ++x) row += bytes{10, 20, static_cast<char>(30 + x)};
    row += "\xFF\xFF";  // alignment bytes are not looked at
    s.data = row + row;
    const test::phase1_result r = test::run_phase1(img::bmp(s));
    ASSERT_EQ(r.status, 0);
    std::vector<pixel> line;
    for (int x = 0; x < 10; ++x) line.push_back({static_cast<uint8_t>(30 + x), 20, 10});
    // Columns 10 and 11 have no pixel in the file. Unlike the indexed depths, which decode the
    // alignment bits as pixels, this one leaves them black.
    line.push_back(black);
    line.push_back(black);
    EXPECT_EQ(r.rgb, scratch({line, line}));
}

// With /G every colour passes the 16-colour tone curve once: palette entries
// as they are read, 24-bit components as they are decoded.
TEST(BmpRows, NaturalImageModeAppliesTheToneCurveOnce) {
    test::phase1_options g;
    g.gamma = true;
    // The same grey is run with and without the option: 128 becomes 106 with it and stays 128
    // without.
    const bytes grey24 = img::bmp_picture(24, 1, 1, {0x808080});
    EXPECT_EQ(test::run_phase1(grey24, g).rgb, scratch({{{106, 106, 106}, black, black, black}}));
    EXPECT_EQ(test::run_phase1(grey24).rgb, scratch({{{128, 128, 128}, black, black, black}}));

    // The values probe both ends of the curve: 17 falls to 0 while 18 gives 1, and 255 stays 255.
    // The picture is 2 wide, so the last two columns come from zero alignment bytes and show entry
    // 0 with the curve applied, not black.
    const std::vector<pixel> pal = {{128, 192, 254}, {17, 18, 255}};
    const bytes indexed = img::bmp_picture(8, 2, 1, {0, 1}, pal);
    EXPECT_EQ(test::run_phase1(indexed, g).rgb,
              scratch({{{106, 181, 253}, {0, 1, 255}, {106, 181, 253}, {106, 181, 253}}}));
    test::phase1_options g8 = g;
    // Eight target colours select another curve: 128 now gives 85 instead of 106, and 18 falls to
    // 0.
    g8.mag_color = 8;
    EXPECT_EQ(test::run_phase1(indexed, g8).rgb,
              scratch({{{85, 170, 253}, {0, 0, 255}, {85, 170, 253}, {85, 170, 253}}}));
}

TEST(BmpRows, OsTwoPaletteHasThreeBytesAnEntry) {
    const auto pal = ramp(16);
    img::bmp_fields s;
    s.header_size = 12;
    s.bits = 4;
    s.width = 4;
    s.height = 1;
    s.palette = pal;
    // Indexes 1, 2, 14 and 15 come from both ends of the palette; reading four bytes an entry
    // would shift the colours from entry 1 on.
    s.data = bytes("\x12\xEF\x00\x00", 4);
    const test::phase1_result r = test::run_phase1(img::bmp(s));
    EXPECT_EQ(r.out, test::bmp_attributes(false, 4, 4, 1, 16) + "Phase 1/3 .");
    EXPECT_EQ(r.rgb, scratch({{pal[1], pal[2], pal[14], pal[15]}}));
}

// The file is read strictly forward: a palette area is read whole (so the
// rows start at bfOffBits), and with no palette to read the rows follow the
// info header whatever bfOffBits says.
TEST(BmpRows, WhereTheRowsBegin) {
    const auto pal = ramp(256);
    // biClrUsed says 4 but the area holds 6 entries, so the rows start at 54 + 24 = 78. Index 4
    // must come out black although the file has a colour there, which shows that the extra entries
    // are read past but not converted.
    img::bmp_fields wide_area = eight_bit(4, 1);
    wide_area.clr_used = 4;
    wide_area.palette = {pal[0], pal[1], pal[2], pal[3], pal[9], pal[9]};  // 24 bytes, 4 converted
    wide_area.data = bytes("\x01\x02\x03\x04", 4);
    EXPECT_EQ(test::run_phase1(img::bmp(wide_area)).rgb,
              scratch({{pal[1], pal[2], pal[3], black}}));

    img::bmp_fields rgb24;
    rgb24.width = 1;
    rgb24.height = 1;
    // The offset points 100 bytes past the header while the pixel directly follows it; the
    // expected colour proves that the offset is not used.
    rgb24.off_bits = 54 + 100;
    rgb24.data = bytes("\x01\x02\x03\x00", 4);
    EXPECT_EQ(test::run_phase1(img::bmp(rgb24)).rgb, scratch({{{3, 2, 1}, black, black, black}}));

    // A palette area shorter than its entries: the missing ones are black.
    img::bmp_fields short_area = eight_bit(4, 1);
    // biClrUsed 0 asks for 256 entries, but the area has 8 bytes, enough for two. Indexes 2 and
    // 255 must therefore decode as black.
    short_area.palette = {pal[7], pal[8]};
    short_area.data = bytes("\x00\x01\x02\xFF", 4);
    EXPECT_EQ(test::run_phase1(img::bmp(short_area)).rgb,
              scratch({{pal[7], pal[8], black, black}}));
}

TEST(BmpRows, CompressionFlagOnOneAndTwentyFourBitsDecodesUncompressed) {
    img::bmp_fields s;
    s.bits = 1;
    s.width = 4;
    s.height = 1;
    // The attribute line still reports the file as compressed (its last argument), while the row
    // is read as plain bits 1, 0, 0, 1.
    s.compression = 1;
    s.palette = {{1, 2, 3}, {4, 5, 6}};
    s.pixels = {1, 0, 0, 1};
    const test::phase1_result r = test::run_phase1(img::bmp(s));
    EXPECT_EQ(r.out, test::bmp_attributes(true, 1, 4, 1, 2, true) + "Phase 1/3 .");
    EXPECT_EQ(r.rgb, scratch({{{4, 5, 6}, {1, 2, 3}, {1, 2, 3}, {4, 5, 6}}}));
}

TEST(BmpRows, ProgressMarks) {
    struct row {
        int height;
        std::size_t marks;
    } rows[] = {{1, 1}, {8, 1}, {9, 2}, {32, 4}, {552, 69}, {600, 69}};
    for (const row& r : rows) {
        const bytes file = img::bmp_picture(8, 1, r.height, {});
        const test::phase1_result res = test::run_phase1(file);
        EXPECT_EQ(res.out, test::bmp_attributes(true, 8, 1, r.height, 256) + "Phase 1/3 " +
                               bytes(r.marks, '.'))
            << r.height << " lines";
        // A picture 1 pixel wide is written as 4 columns of 3 bytes, 12 bytes a line.
        EXPECT_EQ(res.rgb.size(), static_cast<std::size_t>(12 * r.height));
    }
}

// A file cut inside a row: the partial row is decoded with the rest of the
// previous row's bytes; the next read meets the end of the file.
TEST(BmpRows, TruncatedRows) {
    const auto pal = ramp(256);
    const bytes full = img::bmp_picture(8, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, pal);
    const std::size_t rows_at = 54 + 1024;

    // Cut in the middle row: the bottom row and the partial one are written.
    test::phase1_result r = test::run_phase1(full.substr(0, rows_at + 4 + 2));
    // The bottom row 9 10 11 12 was read whole. The middle row got just 5 and 6, so 11 and 12
    // remain from the row before. The read of the top row then fails, and its place at the start
    // of the scratch file stays zero.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, test::bmp_attributes(true, 8, 4, 3, 256) + "Phase 1/3 ." + line(msg::b11));
    EXPECT_EQ(r.rgb, scratch({{black, black, black, black},
                              {pal[5], pal[6], pal[11], pal[12]},
                              {pal[9], pal[10], pal[11], pal[12]}}));

    // Cut in the top row, the last one read: accepted.
    r = test::run_phase1(full.substr(0, rows_at + 8 + 1));
    // One byte of the top row arrived, index 1, and 6, 7, 8 remain from the middle row. No further
    // read follows that could meet the end of the file, hence status 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rgb, scratch({{pal[1], pal[6], pal[7], pal[8]},
                              {pal[5], pal[6], pal[7], pal[8]},
                              {pal[9], pal[10], pal[11], pal[12]}}));

    // Every decoder reports its own read code.
    struct depth {
        int bits;
        const char* code;
    } depths[] = {{1, msg::b7}, {4, msg::b9}, {8, msg::b11}, {24, msg::b13}};
    for (const depth& d : depths) {
        const bytes f = img::bmp_picture(d.bits, 8, 2, {});
        // The palette size differs with the depth, so the start of the rows is found by taking two
        // rows off the file size. Keeping one byte more lets the first row pass as a partial one,
        // and the second read fails.
        const std::size_t header = f.size() - 2 * static_cast<std::size_t>(img::row_bytes(d.bits, 8));
        r = test::run_phase1(f.substr(0, header + 1));
        EXPECT_EQ(r.status, 1);
        const std::size_t at = r.out.rfind("Phase 1/3 .");
        // Stops the test here, since substr would throw at npos.
        ASSERT_NE(at, bytes::npos);
        EXPECT_EQ(r.out.substr(at), "Phase 1/3 ." + line(d.code)) << d.bits << " bits";
    }
}

// A full scratch directory: the decoder's write message; nothing remains.
TEST(BmpRows, WriteFailureOfTheScratchFile) {
    struct depth {
        int bits;
        const char* code;
    } depths[] = {{1, msg::b8}, {4, msg::b10}, {8, msg::b12}, {24, msg::b14}};
    for (const depth& d : depths) {
        test::sandbox box;
        box.write("src.bmp", img::bmp_picture(d.bits, 64, 64, {}));  // 12288-byte scratch file
        test::run_options opt;
        // The limit is far below the 64 * 64 * 3 = 12288 bytes of the scratch file, so writing
        // must fail partway.
        opt.file_size_limit = 1000;
        const test::run_result r = test::run_tulve(box, {"src.bmp"}, opt);
        EXPECT_EQ(r.status, 1);
        const bytes out = test::after_name_line(r.out, "src.bmp");
        // Compares the end of the output alone, which leaves open how many progress marks were
        // printed before the write failed.
        EXPECT_EQ(out.substr(out.size() - line(d.code).size()), line(d.code)) << d.bits;
        // The progress text must start right behind the attribute line, whose colour count is 2,
        // 16 or 256 for the indexed depths and 0 for 24 bits.
        EXPECT_EQ(out.find("Phase 1/3 "), test::bmp_attributes(true, d.bits, 64, 64, d.bits == 24 ? 0 : 1 << d.bits).size());
        EXPECT_EQ(box.files(), std::vector<std::string>{"src.bmp"});
    }
}

}  // namespace
