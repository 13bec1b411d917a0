// Saved message text states from outside: the bytes are loaded as an "ATxI" chunk with its nested
// stream and attribute chunks; a chunk that loads is saved again and must load again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"
#include "text/adv_text_info_pack.h"

namespace {

std::string TempPath(const char* name) {
    static const kqtest::ScopedTempFolder folder("kq-fuzz-atxi");
    return folder / (std::string("atxi") + name);
}

HANDLE Open(const std::string& path, DWORD disposition) {
    return CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                       nullptr, disposition, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = TempPath(".in"), again = TempPath(".again");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    HANDLE file = Open(in, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CAdvTextInfoPack pack;
    const HRESULT hr = pack.Load(file);
    CloseHandle(file);
    if (FAILED(hr)) {
        // A refused chunk changes nothing.
        if (pack.HasText() || pack.GetWindowPosition().x != 67) std::abort();
        return 0;
    }
    HANDLE out = Open(again, CREATE_ALWAYS);
    if (out == INVALID_HANDLE_VALUE) return 0;
    if (FAILED(pack.Save(out))) std::abort();
    SetFilePointer(out, 0, nullptr, FILE_BEGIN);
    CAdvTextInfoPack reloaded;
    if (FAILED(reloaded.Load(out))) std::abort();
    CloseHandle(out);
    return 0;
}
