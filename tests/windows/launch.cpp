// Starts a Windows program with exactly the environment given, for the
// comparison of the Windows build with the Linux build under Wine (which
// otherwise fills the environment with its own TMP, TEMP, USERNAME, ...).
//
//   launch.exe [NAME=value ...] -- PROGRAM [ARGUMENT ...]
//
// The program inherits the standard handles; its exit status is ours.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

// One argument as the runtime's command-line parser reads it back: quoted
// when it holds blanks or quotes (or is empty), backslashes doubled before a
// quote.
std::string quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, '\\');
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    std::string block;  // NAME=value\0 ... \0
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        block += argv[i];
        block += '\0';
    }
    if (i + 1 >= argc) {
        static const char usage[] =
            "usage: launch.exe [NAME=value ...] -- PROGRAM [ARGUMENT ...]\n";
        DWORD w;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), usage, sizeof usage - 1, &w, nullptr);
        return 125;
    }
    block += '\0';
    if (block.size() == 1) block += '\0';  // an empty block still needs two zeros
    std::string command;
    for (int k = i + 1; k < argc; ++k) command += (command.empty() ? "" : " ") + quoted(argv[k]);

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(argv[i + 1], &command[0], nullptr, nullptr, TRUE, 0, &block[0], nullptr,
                        &si, &pi))
        return 126;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<int>(status);
}
