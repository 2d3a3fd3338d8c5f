#include "dos_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files.h"

namespace anytomag {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t stem_length = 8;
constexpr const char* extension = ".mag";
// Besides letters and digits, what MS-DOS takes in a name.
constexpr const char* dos_punctuation = "!#$%&'()-@^_`{}~";
// Names MS-DOS keeps for its devices, whatever the extension.
constexpr const char* devices[] = {"con",  "prn",  "aux",  "nul",  "clock$", "com1", "com2", "com3", "com4",
                                   "com5", "com6", "com7", "com8", "com9",   "lpt1", "lpt2", "lpt3", "lpt4",
                                   "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The stem in MS-DOS's characters: letters in lower case, spaces and dots
// left out, any other character (a UTF-8 sequence counts as one) as '_'.
std::string dos_stem(const std::string& stem) {
    std::string out;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        const auto c = static_cast<unsigned char>(stem[i]);
        if (c == ' ' || c == '.') continue;
        if ((c & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
        if (std::isalnum(c) && c < 0x80) out += static_cast<char>(std::tolower(c));
        else if (c < 0x80 && std::strchr(dos_punctuation, c)) out += static_cast<char>(c);
        else out += '_';
    }
    if (out.empty()) out = "_";
    out.resize(std::min(out.size(), stem_length));
    for (const char* d : devices)
        if (out == d) out += '_';
    return out;
}

}  // namespace

std::set<std::string>& dos_names::taken_in(const std::string& folder) {
    const std::string key = safe_files::canonical_folder(folder.empty() ? "." : folder);
    auto [at, fresh] = taken_.try_emplace(key);
    if (!fresh) return at->second;
    // A file there that differs only in case, or is no regular file, would
    // be the same name on MS-DOS, and is not replaced.
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string folded = lower(name);
        std::error_code kind;
        if (folded != name || !it->is_regular_file(kind)) at->second.insert(folded);
    }
    return at->second;
}

std::string dos_names::name_for(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string stem = path.substr(folder.size());
    stem.erase(stem.size() - std::strlen(extension));
    const std::string base = dos_stem(stem);
    std::set<std::string>& taken = taken_in(folder);
    std::string name = base + extension;
    for (unsigned n = 1; taken.count(name); ++n) {
        const std::string tail = "~" + std::to_string(n);
        name = base.substr(0, std::min(base.size(), stem_length - tail.size())) + tail + extension;
    }
    taken.insert(name);
    return folder + name;
}

}  // namespace anytomag
