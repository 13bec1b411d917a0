// Font files from outside: the bytes are added as a private font (AddFontResourceExA), its face
// "KqFuzz" (the family of the seed fonts, which tools/formats/ttf_writer wrote) is selected upright
// and vertical (CreateFontA, GetTextFaceA), and a few characters are drawn in every format under
// the matrices the text code uses (GetGlyphOutlineA), the size query always matching the fetch.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

const std::string& FontPath() {
    static const kqtest::ScopedTempFolder folder("kq-fuzz-font");
    static const std::string path = folder / "font.bin";
    return path;
}

MAT2 Matrix(int m11, int m12, int m21, int m22) {
    auto f = [](int v) { return FIXED{0, static_cast<SHORT>(v)}; };
    return MAT2{f(m11), f(m12), f(m21), f(m22)};
}

void DrawAll(const char* face, int height) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                             0, 0, face);
    if (!font) {
        DeleteDC(dc);
        return;
    }
    HGDIOBJ old = SelectObject(dc, font);
    char name[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof name, name);
    const MAT2 matrices[] = {Matrix(1, 0, 0, 1), Matrix(0, -1, 1, 0), Matrix(2, 0, 0, 2)};
    const UINT formats[] = {GGO_BITMAP, GGO_GRAY2_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP};
    const UINT codes[] = {'A', 'g', 0x20, 0x82A0, 0xF040, 0xF041};
    std::vector<BYTE> buffer;
    auto draw = [&](UINT code, UINT format, const MAT2& m) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineA(dc, code, format, &gm, 0, nullptr, &m);
        if (size == GDI_ERROR || size == 0) return;
        buffer.assign(size, 0);
        if (GetGlyphOutlineA(dc, code, format, &gm, size, buffer.data(), &m) != size) std::abort();
    };
    // Every format upright, the turns and scales in one.
    for (UINT code : codes) {
        for (UINT format : formats) draw(code, format, matrices[0]);
        for (const MAT2& m : matrices) draw(code, GGO_GRAY8_BITMAP, m);
    }
    ABC abc[2]{};
    GetCharABCWidthsA(dc, 'A', 'B', abc);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

}  // namespace

// fontconfig keeps a few blocks for the life of the process when it first matches a character;
// they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    std::FILE* f = std::fopen(FontPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string path = platform::ToProgramPath(FontPath());
    if (AddFontResourceExA(path.c_str(), FR_PRIVATE, nullptr) > 0) {
        // The height comes from the input, within what text uses.
        const int height = 8 + static_cast<int>(size % 41);
        DrawAll("KqFuzz", height);
        DrawAll("@KqFuzz", -height);
        if (!RemoveFontResourceA(path.c_str())) std::abort();
    }
    std::remove(FontPath().c_str());
    return 0;
}
