// A small program the kernel tests start as a second process:
//   kernel_test_helper argv ...        writes its arguments, one a line, to ./argv.txt; exits 7
//   kernel_test_helper exit N          exits with N
//   kernel_test_helper mutex NAME      exits 0 when it created the named mutex, 183 when it
//                                      exists already, 1 on failure
//   kernel_test_helper activate NAME   exits 0 when the holder of NAME ran its activate handler
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/win32.h"

// Arguments arrive in UTF-8; the program's names are CP932, as GetCommandLineA gives them.
static std::string Name(const char* utf8) {
    std::string cp932;
    return platform::Utf8ToCp932(utf8, &cp932) ? cp932 : std::string(utf8);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* mode = argv[1];
    if (std::strcmp(mode, "argv") == 0) {
        std::FILE* out = std::fopen("argv.txt", "wb");
        if (out == nullptr) return 3;
        for (int i = 2; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
        std::fclose(out);
        return 7;
    }
    if (std::strcmp(mode, "exit") == 0 && argc == 3) return std::atoi(argv[2]);
    if (std::strcmp(mode, "mutex") == 0 && argc == 3) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, Name(argv[2]).c_str());
        if (mutex == nullptr) return 1;
        return GetLastError() == ERROR_ALREADY_EXISTS ? 183 : 0;
    }
    if (std::strcmp(mode, "activate") == 0 && argc == 3) {
        return platform::InstanceRequestActivate(Name(argv[2]).c_str()) ? 0 : 1;
    }
    return 2;
}
