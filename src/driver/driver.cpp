// The run: banner, command line, preparation, the files of a run, the three
// phases and the release at the end.
#include "driver/driver.h"

#include <cstring>

#include "driver/messages.h"
#include "driver/sources.h"
#include "mag/mag.h"
#include "readers/readers.h"
#include "reduce/reduce.h"

namespace driver {

char name_input[name_size];
char name_mag[name_size];
char name_memo[name_size];
char name_pallet[name_size];
int16_t memo_flg = 0;
int16_t mag_color = 16;
int16_t gamma_flg = 0;
int16_t view_flg = 0;
int16_t icon_no = 1;

char* memo = nullptr;
char machine[16];
char user[32];
char tmppath[name_size];
char name_rgb[name_size];
char name_pix[name_size];
char name_flb[name_size];

platform::handle fd_s = platform::no_handle;
platform::handle fd_d = platform::no_handle;
platform::handle fd_rgb = platform::no_handle;
platform::handle fd_pix = platform::no_handle;
platform::handle fd_flb = platform::no_handle;

namespace {

constexpr int max_arguments = 9;

// Scratch file names, placed in the TMP directory.
constexpr const char* scratch_rgb = "%tulve%.rgb";
constexpr const char* scratch_pix = "%tulve%.pix";
constexpr const char* scratch_flb = "%tulve%.flb";

// Every run starts from the same state, even when one process runs many.
void defaults() {
    name_input[0] = name_mag[0] = name_memo[0] = name_pallet[0] = '\0';
    memo_flg = 0;
    mag_color = 16;
    gamma_flg = 0;
    view_flg = 0;
    icon_no = 1;
    if (memo) platform::release(memo);
    memo = nullptr;
    machine[0] = user[0] = tmppath[0] = '\0';
    name_rgb[0] = name_pix[0] = name_flb[0] = '\0';
    fd_s = fd_d = fd_rgb = fd_pix = fd_flb = platform::no_handle;
    reduce::reset();
    readers::reset();
}

[[noreturn]] void bad_parameter() {
    platform::print(msg::bad_parameter);
    usage();
    leave(1);
}

// Copies a name from the command line into its field; a name that does not
// fit the field is refused before anything is opened.
void copy_name(char* field, const char* text) {
    if (std::strlen(text) >= static_cast<std::size_t>(name_size)) {
        platform::print(msg::name_too_long);
        leave(1);
    }
    std::strcpy(field, text);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// /Innn: exactly the three characters after the letter must be digits;
// anything after them is ignored.
void icon_switch(const char* arg) {
    int value = 0;
    for (int i = 2; i < 5; ++i) {
        if (!is_digit(arg[i])) {
            platform::print(msg::bad_icon_no);
            leave(1);
        }
        value = value * 10 + (arg[i] - '0');
    }
    if (value == 0) {
        platform::print(msg::bad_icon_no);
        leave(1);
    }
    icon_no = static_cast<int16_t>(value);
}

// A switch is decided by the character after its prefix alone.
void switch_argument(const char* arg) {
    switch (arg[1]) {
    case '1':  // /16, the default
        break;
    case '8':
        mag_color = 8;
        break;
    case 'A': case 'a':
        view_flg = -1;
        break;
    case 'G': case 'g':
        gamma_flg = -1;
        break;
    case 'I': case 'i':
        icon_switch(arg);
        break;
    case 'M': case 'm':
        if (arg[2] != '\0') {
            copy_name(name_memo, arg + 2);
            memo_flg = -1;
        } else {
            memo_flg = 1;
        }
        break;
    case 'P': case 'p':
        if (arg[2] == '\0') {
            platform::print(msg::no_pallet_name);
            leave(1);
        }
        copy_name(name_pallet, arg + 2);
        break;
    default:
        bad_parameter();
    }
}

bool is_switch(const char* arg) { return arg[0] == '/' || arg[0] == '-'; }

void command_line(int argc, char** argv) {
    int count = argc - 1;
    if (count <= 0 || (count == 1 && is_switch(argv[1]) && argv[1][1] == '?')) {
        usage();
        leave(0);
    }
    if (count > max_arguments) bad_parameter();
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is_switch(arg)) {
            switch_argument(arg);
        } else if (name_input[0] == '\0') {
            copy_name(name_input, arg);
        } else {
            copy_name(name_mag, arg);  // a third name replaces the second
        }
    }
}

// The source name needs an extension of three characters: "X.EXT" or ".EXT".
void check_source_name() {
    std::size_t len = std::strlen(name_input);
    if (len < 4 || name_input[len - 4] != '.') error(level_none, msg::bad_source_name);
}

// PICT.BMP gives PICT.mag.
void default_destination() {
    if (name_mag[0] != '\0') return;
    std::strcpy(name_mag, name_input);
    std::strcpy(name_mag + std::strlen(name_mag) - 3, "mag");
}

void get_memo_area() {
    memo = static_cast<char*>(platform::zalloc(memo_size));
    if (!memo) {
        platform::print(msg::no_memo_area);
        leave(1);
    }
}

void open_source() {
    fd_s = platform::open_read(name_input);
    if (fd_s == platform::no_handle) {
        platform::print(msg::source_open);
        leave(1);
    }
}

void close_handle(platform::handle& h) {
    if (h == platform::no_handle) return;
    platform::close(h);
    h = platform::no_handle;
}

// The MAG file would take the source's place, so a destination that is the
// source itself, under whatever name, is refused while the source is intact.
void create_destination() {
    if (platform::same_file(fd_s, name_mag)) {
        close_handle(fd_s);
        platform::print(msg::dest_is_source);
        leave(1);
    }
    fd_d = platform::create_destination(name_mag);
    if (fd_d == platform::no_handle) {
        close_handle(fd_s);
        platform::print(msg::dest_create);
        leave(1);
    }
}

// The scratch directory ends in a separator unless it is empty (the current
// directory).
void complete_tmppath() {
    std::size_t len = std::strlen(tmppath);
    if (len > 0 && tmppath[len - 1] != platform::dir_separator &&
        len + 1 < static_cast<std::size_t>(name_size)) {
        tmppath[len] = platform::dir_separator;
        tmppath[len + 1] = '\0';
    }
    platform::print(msg::tmp_line, tmppath);
}

// A scratch file that cannot be created ends the run: the files opened so far
// are closed, the most recent first, and nothing is deleted.
[[noreturn]] void scratch_failed() {
    close_handle(fd_pix);
    close_handle(fd_rgb);
    platform::leave_destination(fd_d);
    fd_d = platform::no_handle;
    close_handle(fd_s);
    platform::print(msg::temp_open);
    leave(1);
}

void create_scratch_file(char* path, const char* name, platform::handle& h) {
    if (std::strlen(tmppath) + std::strlen(name) >= static_cast<std::size_t>(name_size)) {
        scratch_failed();
    }
    std::strcpy(path, tmppath);
    std::strcat(path, name);
    // A scratch name that leads to the source or the destination would be
    // truncated now and deleted at the end. The destination is the file being
    // written and the one its name has now, if any.
    const bool destination = fd_d != platform::no_handle;
    if (platform::same_file(fd_s, path) ||
        (destination && (platform::same_file(fd_d, path) || platform::same_path(name_mag, path)))) {
        scratch_failed();
    }
    h = platform::create_scratch(path);
    if (h == platform::no_handle) scratch_failed();
    // A destination's name that nothing had: the scratch file just made there
    // is this run's own.
    if (destination && platform::same_file(h, name_mag)) {
        close_and_delete(h, path);
        scratch_failed();
    }
}

void create_scratch_files() {
    create_scratch_file(name_rgb, scratch_rgb, fd_rgb);
    create_scratch_file(name_pix, scratch_pix, fd_pix);
    create_scratch_file(name_flb, scratch_flb, fd_flb);
}

// Phase 1: the reader of the source format.
void read_source() {
    switch (reader_for(name_input)) {
        case reader::bitmap: readers::bmp(); break;
        case reader::icon: readers::icon(); break;
        case reader::none: error(level_none, msg::bad_extension);
    }
}

void release_all() {
    readers::release(level_all);
    platform::release(memo);
    memo = nullptr;
    close_and_delete(fd_flb, name_flb);
    close_and_delete(fd_pix, name_pix);
    close_and_delete(fd_rgb, name_rgb);
    const bool kept = platform::keep_destination(fd_d);
    fd_d = platform::no_handle;
    close_handle(fd_s);
    if (!kept) {
        platform::print(msg::dest_create);
        platform::exit_process(1);
    }
}

}  // namespace

void usage() {
    platform::print(msg::usage_head);
    for (const char* line : msg::usage_lines) platform::print(line);
}

void run(int argc, char** argv) {
    defaults();
    platform::print(msg::banner);
    platform::print(msg::author);
    command_line(argc, argv);
    check_source_name();
    default_destination();

    reduce::select_gamma();
    get_memo_area();
    if (memo_flg == -1) get_memo();
    if (name_pallet[0] != '\0') get_pallet();
    reduce::select_palette();

    open_source();
    if (view_flg == 0) create_destination();
    kankyo();
    complete_tmppath();
    create_scratch_files();
    platform::print(msg::name_line, name_input);

    read_source();
    platform::print(msg::phase2);
    reduce::make_sqr();
    if (mag_color == 8) {
        reduce::data_mag8();
    } else {
        reduce::data_mag16();
    }
    platform::print(msg::phase3);
    mag::code_mag();
    platform::print(msg::writing);
    mag::write_mag();
    platform::print(msg::done);

    release_all();
    platform::exit_process(0);
}

}  // namespace driver
