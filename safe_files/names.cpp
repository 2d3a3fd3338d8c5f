// The names of outputs: standard C++ alone.
#include "names.h"

namespace safe_files {

std::string preview_name(const std::string& mag, const std::string& out_dir) {
    if (out_dir.empty()) return mag + ".png";
    const std::size_t slash = mag.rfind('/');
    const std::string name = mag.substr(slash == std::string::npos ? 0 : slash + 1);
    // "photos/cat.mag" gives "out/cat.mag.png" for both "out" and "out/".
    return out_dir + (out_dir.back() == '/' ? "" : "/") + name + ".png";
}

bool is_preview_name(const std::string& path) {
    constexpr char tail[] = ".mag.png";
    constexpr std::size_t n = sizeof tail - 1;
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The tail is 8 characters, so a bare ".mag.png" is refused and "a.mag.png" passes. This also
    // keeps the index below from going under the start.
    if (path.size() - start <= n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = path[path.size() - n + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != tail[i]) return false;
    }
    return true;
}

std::string output_name(const std::string& input, const std::string& out_dir, const std::string& suffix) {
    const std::size_t slash = input.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = input.substr(start);
    const std::size_t dot = name.rfind('.');
    // The dot is sought after the last slash, so one in a folder's name is not cut. A leading dot
    // is no extension: with ".mag", ".hidden" becomes ".hidden.mag", and "a.tar.gz" becomes
    // "a.tar.mag".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    name += suffix;
    if (out_dir.empty()) return input.substr(0, start) + name;
    return out_dir + (out_dir.back() == '/' ? "" : "/") + name;
}

}  // namespace safe_files
