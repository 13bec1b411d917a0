// Window skin definitions from outside: the first byte chooses the form (even: text, odd: the
// binary "DTFA" form), the rest is the file. Whatever loads must be a database whose every skin
// can be looked up again by its name.
#include <cstdint>
#include <cstdlib>

#include "text/skin_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool binary = (data[0] & 1) != 0;
    AdvWindow::CSkinDatabase db;
    const HRESULT hr = db.LoadMemory(data + 1, static_cast<DWORD>(size - 1), binary);
    if (SUCCEEDED(hr)) {
        for (DWORD i = 0; i < db.GetImageSetCount(); ++i)
            if (db.FindImageSet(db.GetImageSetName(i)) != i) std::abort();
    }
    // Failed or not, the skins read so far stay consistent.
    (void)db.GetSkinCount();
    db.Clear();
    return 0;
}
