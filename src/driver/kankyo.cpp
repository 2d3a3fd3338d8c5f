// The settings taken from the environment: the machine code and the user
// name that the MAG header records, and the scratch directory.
#include "driver/driver.h"

#include <cstring>
#include <string>

#include "driver/messages.h"
#include "platform/cp932.h"

namespace driver {

namespace {

constexpr int machine_width = 4;   // bytes of the machine code in the MAG header
constexpr int user_width = 17;     // bytes of the user name in the MAG header
constexpr const char* default_machine = "PC98";

// The value of the first entry that begins with exactly `prefix` ("NAME="),
// or nullptr. Names are compared byte for byte, so case matters.
const char* lookup(const char* prefix) {
    std::size_t n = std::strlen(prefix);
    for (char** e = platform::environment(); e && *e; ++e) {
        if (std::strncmp(*e, prefix, n) == 0) return *e + n;
    }
    return nullptr;
}

// The first `width` bytes of the value, filled up with spaces. The cut counts
// bytes, so it may split a double-byte character.
void fixed_width(char* field, const char* value, int width) {
    int i = 0;
    for (; i < width && value[i] != '\0'; ++i) field[i] = value[i];
    for (; i < width; ++i) field[i] = ' ';
    field[width] = '\0';
}

}  // namespace

void kankyo() {
    const char* value = lookup("MACHINE=");
    fixed_width(machine, value && *value ? value : default_machine, machine_width);
    platform::print(msg::machine_line, machine);

    value = lookup("USER=");
    if (value && *value) {
        fixed_width(user, value, user_width);
        platform::print(msg::user_line, user);
    } else {
        // The default name goes into the file as code page 932 bytes; it is
        // program text, so the console shows it in its own encoding.
        std::string name;
        platform::to_cp932(msg::default_user, name);
        fixed_width(user, name.c_str(), user_width);
        std::string shown;
        platform::console_text(msg::default_user, shown);
        platform::print(msg::user_line, shown.c_str());
    }

    // The directory is taken unchanged. A value too long for the field is
    // cut; any scratch path in it would be too long too, so the scratch files
    // then cannot be created.
    value = lookup("TMP=");
    tmppath[0] = '\0';
    if (value) {
        std::strncpy(tmppath, value, name_size - 1);
        tmppath[name_size - 1] = '\0';
    }
}

}  // namespace driver
