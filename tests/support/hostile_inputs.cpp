/*
 * Builds damaged and extreme bitmap and icon files in memory, each paired with the message it must
 * produce or the size it must convert to. The small builders make files with colours the reduction
 * reproduces exactly, and the table functions vary one field or cut the file short.
 * bad_input_tables joins the results into one list, where each table carries the source name and
 * switches for its cases. A case with a null message is expected to convert, and its last two
 * numbers are then the expected x_mag and height.
 */
#include "support/hostile_inputs.h"

#include "readers/messages.h"
#include "reduce/reduce.h"

namespace test::hostile {

namespace msg = readers::msg;

// Palette entries that are exact colours of the built-in 16-colour target
// palette: a picture of them reduces without error, entry i to index i.
std::vector<img::rgb> target_palette(int entries) {
    // Comes before the reads, so that the colours are those reset() leaves in the tables, whatever
    // ran earlier in the process.
    reduce::reset();
    std::vector<img::rgb> p;
    for (int i = 0; i < entries; ++i) {
        // Larger palettes repeat the 16 colours: in a 256-entry palette, entry 17 equals entry 1.
        const int j = i % 16;
        p.push_back({static_cast<uint8_t>(reduce::mag16_r[j]), static_cast<uint8_t>(reduce::mag16_g[j]),
                     static_cast<uint8_t>(reduce::mag16_b[j])});
    }
    return p;
}

std::vector<uint32_t> picture(int w, int h, int colours) {
    std::vector<uint32_t> px;
    // The pattern mixes short runs with a cycle of five, and the remainder keeps every index below
    // `colours`, which must not be zero. Pixel 14 gives 14 / 3 + 14 % 5 = 4 + 4 = 8, which is
    // index 8 of 16 colours but index 0 of two.
    for (int p = 0; p < w * h; ++p) px.push_back(static_cast<uint32_t>((p / 3 + p % 5) % colours));
    return px;
}

const char* row_read_message(int bits) {
    switch (bits) {
    case 1: return msg::b7;
    case 4: return msg::b9;
    case 8: return msg::b11;
    // The tables here reach this branch with 24 bits.
    default: return msg::b13;
    }
}

img::icon_fields icon_of(int w, int h, uint16_t colours) {
    img::icon_fields s;
    s.width = w;
    s.height = h;
    s.color_count = colours;
    // Palette and picture take their size from the same icon_entries() value, so no pixel points
    // past the palette.
    s.palette = target_palette(img::icon_entries(colours));
    s.pixels = picture(w, h, img::icon_entries(colours));
    return s;
}

bytes bmp_with(int bits, int32_t width, int32_t height, uint32_t header) {
    img::bmp_fields s;
    s.header_size = header;
    s.bits = bits;
    s.width = width;
    s.height = height;
    // 1, 4 and 8 bits get 2, 16 and 256 entries; a 24-bit bitmap holds its colours in the pixels
    // and gets none.
    if (bits <= 8) s.palette = target_palette(1 << bits);
    // The amount is fixed whatever size the header claims. A 4 by 2 image at 24 bits needs two
    // rows of 12 bytes and fits; at 3 by 32767 with 8 bits, a row takes 4 bytes, so the data ends
    // after 16 rows and the next read fails.
    s.data = bytes(64, '\x11');  // rows for no more than a few pixels
    return img::bmp(s);
}

std::vector<input> absurd_sizes() {
    std::vector<input> cases;
    // 40 is the size of the Windows info header, with 32-bit width and height; 12 is the OS/2 one,
    // where both are 16-bit fields. That is why some expectations below depend on os2.
    for (uint32_t header : {40u, 12u}) {
        const bool os2 = header == 12;
        const std::string kind = os2 ? "OS/2 " : "Windows ";
        for (int bits : {1, 4, 8, 24}) {
            const std::string b = std::to_string(bits) + " bits, ";
            cases.push_back({kind + b + "width 0", bmp_with(bits, 0, 4, header), msg::a[0]});
            cases.push_back({kind + b + "height 0", bmp_with(bits, 4, 0, header), msg::a[1]});
            cases.push_back({kind + b + "width -1", bmp_with(bits, -1, 4, header), msg::a[0]});
            cases.push_back({kind + b + "width -300", bmp_with(bits, -300, 4, header), msg::a[0]});
            // A negative height, which in Windows bitmaps marks rows stored top down, is expected
            // to be refused with the same message as height 0.
            cases.push_back({kind + b + "height -2", bmp_with(bits, 4, -2, header), msg::a[1]});
            cases.push_back({kind + b + "width 32767", bmp_with(bits, 32767, 2, header), msg::too_large});
            // The widest image whose RGB row fits 16 bits is 10920 pixels (a
            // 1-bit row buffer is larger still); the rows are not there.
            cases.push_back({kind + b + "width 10921", bmp_with(bits, 10921, 2, header), msg::too_large});
            cases.push_back({kind + b + "width 10920", bmp_with(bits, 10920, 2, header),
                             bits == 1 ? msg::too_large : row_read_message(bits)});
            // As tall as 16 bits allow: the rows are not there.
            cases.push_back({kind + b + "height 32767", bmp_with(bits, 3, 32767, header),
                             row_read_message(bits)});
            // 65535 is -1 in a 16-bit field and too large in a 32-bit one.
            cases.push_back({kind + b + "width 65535", bmp_with(bits, 65535, 2, header),
                             os2 ? msg::a[0] : msg::too_large});
            cases.push_back({kind + b + "height 65535", bmp_with(bits, 2, 65535, header),
                             os2 ? msg::a[1] : msg::too_large});
            // These values do not fit the 16-bit fields of the OS/2 header. The negative height
            // expects too_large, unlike -2 above, because it lies outside the 16-bit range.
            if (!os2) {
                cases.push_back({kind + b + "width two billion", bmp_with(bits, 2000000000, 2, header),
                                 msg::too_large});
                cases.push_back({kind + b + "height minus two billion",
                                 bmp_with(bits, 2, -2000000000, header), msg::too_large});
            }
        }
    }
    return cases;
}

std::vector<input> palettes_offsets_and_header_sizes() {
    // This helper and the three after it build a small 4 by 2 bitmap and then overwrite one header
    // field. The rest of the file stays as built, so the outcome depends on that field alone.
    auto with_off_bits = [](int bits, uint32_t off, uint32_t header = 40) {
        bytes f = bmp_with(bits, 4, 2, header);
        img::poke32(f, img::bmp_off::bfOffBits, off);
        return f;
    };
    auto with_clr_used = [](uint32_t n) {
        bytes f = bmp_with(8, 4, 2);
        img::poke32(f, img::bmp_off::biClrUsed, n);
        return f;
    };
    auto with_header_size = [](uint32_t size) {
        // Except for 12, the file keeps the layout of a 40-byte header, whatever size it then
        // claims.
        bytes f = bmp_with(8, 4, 2, size == 12 ? 12 : 40);
        img::poke32(f, img::bmp_off::header_size, size);
        return f;
    };
    auto with_bits = [](uint16_t bits) {
        bytes f = bmp_with(8, 4, 2);
        img::poke16(f, img::bmp_off::biBitCount, bits);
        return f;
    };
    // Offsets count from the end of the headers: 14 + 40 = 54 bytes for Windows and 14 + 12 = 26
    // for OS/2. So 53 and 25 leave a palette area of -1 byte, and an extra 1025 is one byte more
    // than 256 entries of four bytes.
    std::vector<input> cases = {
        {"biClrUsed 256", with_clr_used(256), nullptr, 4, 2},
        {"biClrUsed 257", with_clr_used(257), msg::bad_data_form},
        {"biClrUsed 2^32-1", with_clr_used(0xFFFFFFFF), msg::bad_data_form},
        {"biClrUsed 2^31", with_clr_used(0x80000000), msg::bad_data_form},
        // The palette area, bfOffBits - 54, below zero or above 1024 bytes.
        {"bfOffBits 53", with_off_bits(8, 53), msg::bad_image_form},
        {"bfOffBits 0", with_off_bits(8, 0), msg::bad_image_form},
        {"bfOffBits 54 + 1025", with_off_bits(8, 54 + 1025), msg::bad_image_form},
        {"bfOffBits 2^32-1", with_off_bits(8, 0xFFFFFFFF), msg::bad_image_form},
        {"bfOffBits 54 + 1024", with_off_bits(8, 54 + 1024), nullptr, 4, 2},
        // Only the low 16 bits count: 65536 + 54 leaves no palette area.
        {"bfOffBits 65536 + 54", with_off_bits(8, 65536 + 54), nullptr, 4, 2},
        {"OS/2 bfOffBits 25", with_off_bits(8, 25, 12), msg::bad_image_form},
        {"OS/2 bfOffBits 26 + 1025", with_off_bits(8, 26 + 1025, 12), msg::bad_image_form},
        // No palette to read: the offset does not matter.
        {"24 bits, bfOffBits 0", with_off_bits(24, 0), nullptr, 4, 2},
        {"bit count 0", with_bits(0), msg::bad_image_form},
        {"bit count 2", with_bits(2), msg::bad_image_form},
        {"bit count 16", with_bits(16), msg::bad_image_form},
        {"bit count 32", with_bits(32), msg::bad_image_form},
        {"bit count 65535", with_bits(65535), msg::bad_image_form},
        {"signature BA", [] { bytes f = bmp_with(8, 4, 2); f[1] = 'A'; return f; }(), msg::not_bmp},
    };
    // Most of these sit one below or one above the accepted sizes 12, 40, 108 and 124; the last
    // two are the largest signed and unsigned 32-bit values.
    for (uint32_t size : {0u, 1u, 11u, 13u, 16u, 39u, 41u, 64u, 107u, 109u, 123u, 125u, 4096u,
                          0x7FFFFFFFu, 0xFFFFFFFFu})
        cases.push_back({"header size " + std::to_string(size), with_header_size(size),
                         msg::bad_header_size});
    // The accepted sizes go through bmp_with instead of being patched in, so the builder knows the
    // size it is laying out.
    for (uint32_t size : {12u, 40u, 108u, 124u})
        cases.push_back({"header size " + std::to_string(size), bmp_with(8, 4, 2, size), nullptr, 4, 2});
    return cases;
}

std::vector<table> icon_directories() {
    // Takes the file by value, so `one` stays intact for the cases that follow.
    auto patched = [](bytes f, std::size_t at, uint8_t v) {
        f[at] = static_cast<char>(v);
        return f;
    };
    // With one icon the directory ends at 6 + 16 = 22 bytes and the 40-byte info header at 62.
    // Cutting at 22 therefore leaves no image at all, and cutting at 40 leaves 18 bytes of the
    // info header. Offsets 6 and 7 are the width and height bytes of the first entry.
    const bytes one = img::ico({icon_of(8, 4, 16)});
    const bytes three = img::ico({icon_of(8, 4, 16), icon_of(16, 2, 2), icon_of(4, 4, 256)});
    // Both start as 16-colour icons and have the count changed afterwards, so palette and pixels
    // stay valid and the count is the one thing wrong. The low byte of 272 alone would pass for
    // 16.
    img::icon_fields c0 = icon_of(8, 4, 16), c272 = icon_of(8, 4, 16);
    c0.color_count = 0;
    c272.color_count = 272;  // bytes 16 and 1
    std::vector<input> first = {
        {"idCount 65535, one entry", img::ico({icon_of(8, 4, 16)}, 1, 65535), msg::i3},
        // The directory is read as far as the count says: the image's own
        // bytes are taken for a second entry, and the palette is looked for
        // 40 bytes past them.
        {"idCount 2, one entry", img::ico({icon_of(8, 4, 16)}, 1, 2), nullptr, 8, 4},
        {"idCount 3, one entry", img::ico({icon_of(8, 4, 16)}, 1, 3), msg::i8},
        {"idCount 0", img::ico({icon_of(8, 4, 16)}, 1, 0), msg::i4},
        {"idType 0", img::ico({icon_of(8, 4, 16)}, 0), msg::i2},
        {"idType 2", img::ico({icon_of(8, 4, 16)}, 2), msg::i2},
        {"directory only", one.substr(0, 22), msg::i5},
        {"image cut inside its info header", one.substr(0, 40), msg::i5},
        {"colour count 0", img::ico({c0}), msg::bad_color_count},
        {"colour count 272", img::ico({c272}), msg::bad_color_count},
        {"width 0", patched(one, 6, 0), msg::a[0]},
        {"height 0", patched(one, 7, 0), msg::a[1]},
        {"width 255, no rows", patched(one, 6, 255), msg::i8},
        // Three icons: the third is selected in the next table.
        {"the first of three", three, nullptr, 8, 4},
    };
    // Here /I003 selects the last icon. The two cases with a bad count in the second entry must
    // fail although that entry is not the selected one, since the entries ahead of it are examined
    // too.
    std::vector<input> third = {
        {"the third of three", three, nullptr, 4, 4},
        {"an unknown count ahead of the selected one",
         img::ico({icon_of(8, 4, 16), c272, icon_of(4, 4, 256)}), msg::bad_color_count},
        {"colour count 0 ahead", img::ico({icon_of(8, 4, 16), c0, icon_of(4, 4, 256)}),
         msg::bad_color_count},
        {"the third icon's palette past the end", three.substr(0, 6 + 48 + 200), msg::i5},
        {"the third icon cut inside its rows", three.substr(0, three.size() - 20), msg::i10},
    };
    // Icon 999 of three expects the same message as idCount 0 with /I001: in both, the number
    // asked for is beyond the directory's count.
    return {
        {"src.ico", {"/I001"}, first},
        {"src.ico", {"/I003"}, third},
        {"src.ico", {"/I999"}, {{"icon 999 of three", three, msg::i4}}},
    };
}

std::vector<table> bad_input_tables() {
    std::vector<table> all = {{"src.bmp", {}, absurd_sizes()},
                              {"src.bmp", {}, palettes_offsets_and_header_sizes()}};
    // The returned vector lives until the loop ends, so its tables can be moved out. The result is
    // five tables, the two for bitmaps first.
    for (table& t : icon_directories()) all.push_back(std::move(t));
    return all;
}

}  // namespace test::hostile
