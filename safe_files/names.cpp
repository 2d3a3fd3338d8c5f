// The names of outputs: standard C++ alone.
#include "names.h"

namespace safe_files {

std::string preview_name(const std::string& mag, const std::string& out_dir) {
    if (out_dir.empty()) return mag + ".png";
    const std::size_t slash = mag.rfind('/');
    const std::string name = mag.substr(slash == std::string::npos ? 0 : slash + 1);
    return out_dir + (out_dir.back() == '/' ? "" : "/") + name + ".png";
}

std::string output_name(const std::string& input, const std::string& out_dir, const std::string& suffix) {
    const std::size_t slash = input.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = input.substr(start);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    name += suffix;
    if (out_dir.empty()) return input.substr(0, start) + name;
    return out_dir + (out_dir.back() == '/' ? "" : "/") + name;
}

}  // namespace safe_files
