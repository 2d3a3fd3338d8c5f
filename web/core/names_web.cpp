// The names the page gives its downloads: those anytomag and magtopng give
// their files, by safe_files' rules.
#include <emscripten/bind.h>

#include <string>

#include "names.h"

namespace web {

// "rocket.jpg" is "rocket.mag".
std::string mag_name(const std::string& picture) { return safe_files::output_name(picture, "", ".mag"); }

// "rocket.mag" is "rocket.mag.png".
std::string preview_name(const std::string& mag) { return safe_files::preview_name(mag); }

}  // namespace web

EMSCRIPTEN_BINDINGS(names) {
    emscripten::function("magName", &web::mag_name);
    emscripten::function("previewName", &web::preview_name);
}
