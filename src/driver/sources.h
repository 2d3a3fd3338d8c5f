// The names tulve reads and the reader each goes to: the last four
// characters of the source's name, in any case. Standard library only, so
// that the programs that feed tulve (anytomag, the web page) know from the
// same table which files it reads as they are.
#pragma once

#include <cstddef>
#include <string_view>

namespace driver {

enum class reader { none, bitmap, icon };

struct source_extension {
    std::string_view text;
    reader kind;
};

inline constexpr source_extension source_extensions[] = {
    {".bmp", reader::bitmap},
    {".dib", reader::bitmap},
    {".rle", reader::bitmap},
    {".ico", reader::icon},
};

// The reader of a source named `name`; none for a name tulve does not read.
constexpr reader reader_for(std::string_view name) {
    if (name.size() < 4) return reader::none;
    const std::string_view tail = name.substr(name.size() - 4);
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const source_extension& e : source_extensions) {
        bool same = true;
        for (std::size_t i = 0; i < 4; ++i) same = same && lower(tail[i]) == e.text[i];
        if (same) return e.kind;
    }
    return reader::none;
}

}  // namespace driver
