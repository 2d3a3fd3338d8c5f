// The console and the end of a run: print's templates become the console's
// encoding here, for every system; the system writes the bytes (os.h).
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/cp932.h"
#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

// ---- Console -----------------------------------------------------------------
namespace {
std::string console;
// Stays at code page 932 until main_entry asks the system, so anything printed before that is
// converted to it.
os::encoding console_encoding = os::encoding::cp932;
}  // namespace

void console_text(const char* utf8, std::string& out) {
    if (console_encoding == os::encoding::utf8)
        out += utf8;
    else
        to_cp932(utf8, out);
}

// Splits the template at each '%': "%d of %s" with 3 appends "3", then " of ", then the string.
// Arguments must match the conversions in order and type.
void print(const char* utf8_template, ...) {
    std::string text;
    va_list ap;
    va_start(ap, utf8_template);
    const char* p = utf8_template;
    while (*p) {
        const char* pct = std::strchr(p, '%');
        std::string literal(p, pct ? static_cast<std::size_t>(pct - p) : std::strlen(p));
        console_text(literal.c_str(), text);
        if (!pct) break;
        char conversion = pct[1];
        if (conversion == 's') {
            // Appended byte for byte, unlike the literal parts, so the string must already be in
            // the console's encoding.
            text += va_arg(ap, const char*);
        } else if (conversion == 'd' || conversion == 'i') {
            text += std::to_string(va_arg(ap, int));
        } else if (conversion == '%') {
            text += '%';
        } else if (conversion == '\0') {
            // A '%' ending the template is kept; stopping here keeps p from stepping past the
            // terminator.
            text += '%';
            break;
        }
        p = pct + 2;
    }
    va_end(ap);
    console += text;
    flush_console();
}

void flush_console() {
    if (console.empty()) return;
    os::console_write(console);
    console.clear();
}

// ---- Process exit ------------------------------------------------------------
namespace {
struct exit_request {
    int status;
};
}  // namespace

// Unwinds to main_entry, so destructors on the way run. Called outside its body, the exception
// would go uncaught and terminate the program.
void exit_process(int status) {
    flush_console();
    throw exit_request{status};
}

int main_entry(int argc, char** argv, void (*body)(int, char**)) {
    console_encoding = os::console_encoding();
    // Stands when body returns without calling exit_process.
    int status = 0;
    try {
        body(argc, argv);
    } catch (const exit_request& e) {
        status = e.status;
    }
    flush_console();
    return status;
}

}  // namespace platform
