// Cursors: system shapes and the program's own pictures, shown through the driver.
#include "platform/user/cursor.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/module.h"
#include "platform/kernel/win_error.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

// Shapes are held by unique_ptr and nothing here erases them, so current and the pointers passed
// to the driver stay valid while the maps grow. The mutex is not recursive: helpers that lock it
// must be called without it.
struct CursorState {
    std::mutex mutex;
    std::map<int, std::unique_ptr<detail::CursorShape>> system;     // by IDC_ number
    std::map<int, std::unique_ptr<detail::CursorShape>> resources;  // by resource id
    // Icons of libraries, by module and resource id; handles 0x30000 + their number.
    std::map<std::pair<HMODULE, int>, std::unique_ptr<detail::CursorShape>> icons;
    detail::CursorShape* current = nullptr;
    int showCount = 0;
};

// Allocated once and never deleted, so it still works while static objects are being destroyed at
// exit.
CursorState& C() {
    static auto* state = new CursorState();
    return *state;
}

bool IsSystemCursorId(int id) {
    switch (id) {
        case 32512:
        case 32513:
        case 32514:
        case 32515:
        case 32646:
        case 32648:
        case 32649:
        case 32650:
            return true;
        default:
            return false;
    }
}

// Handles are small numbers (0x10000 + IDC number for system cursors, 0x20000 + resource id for
// our own), so a handle kept in a 32-bit field (SetClassLongA) stays valid.
HCURSOR ToHandle(detail::CursorShape* shape) {
    return shape ? reinterpret_cast<HCURSOR>(shape->handle) : nullptr;
}

// Tells the driver what to show now. The state is copied under the lock and the driver called
// after its release; callers must have let go of the mutex, as this takes it again.
void Apply() {
    detail::CursorShape* shape;
    bool visible;
    {
        std::lock_guard<std::mutex> guard(C().mutex);
        shape = C().current;
        visible = C().showCount >= 0 && shape != nullptr;
    }
    if (detail::HasDriver()) detail::Driver().SetCursor(shape, visible);
}

// Icon `id` of a library (its KqModuleResource), loaded once; null with 1814 when it has none.
HICON LoadModuleIcon(HMODULE module, int id) {
    {
        std::lock_guard<std::mutex> guard(C().mutex);
        auto it = C().icons.find({module, id});
        if (it != C().icons.end()) return ToHandle(it->second.get());
    }
    // The library is asked without the lock held, so two threads may both get this far for the
    // same icon; the second look at the slot below settles which shape is kept.
    auto find = reinterpret_cast<KqModuleResourceFn>(GetProcAddress(module, "KqModuleResource"));
    const void* data = nullptr;
    unsigned size = 0;
    if (find == nullptr || !find(KQ_RESOURCE_ICON, static_cast<unsigned>(id), &data, &size) ||
        data == nullptr || size < 4 || size % 4 != 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Finds the side of a square picture of 4-byte pixels: 4096 bytes give 32, since 33 * 33 * 4
    // is 4356. A size of 4100 also stops at 32, but 32 * 32 * 4 differs from it and the icon is
    // refused.
    int side = 1;
    while (static_cast<unsigned>((side + 1) * (side + 1)) * 4 <= size) ++side;
    if (static_cast<unsigned>(side * side) * 4 != size) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto shape = std::make_unique<detail::CursorShape>();
    shape->width = side;
    shape->height = side;
    const auto* bytes = static_cast<const BYTE*>(data);
    shape->argb.resize(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < shape->argb.size(); ++i) shape->argb[i] = ReadLE32(bytes + 4 * i);
    std::lock_guard<std::mutex> guard(C().mutex);
    auto& slot = C().icons[{module, id}];
    if (!slot) {
        // The lookup above has already added the empty slot, so size() counts this icon: the first
        // gets 0x30001, the second 0x30002.
        shape->handle = 0x30000u + C().icons.size();
        slot = std::move(shape);
    }
    return ToHandle(slot.get());
}

// The shape behind a handle, or null when it is not one of ours.
detail::CursorShape* FromHandle(HCURSOR cursor) {
    // The caller holds the mutex. Icons are not searched, so their handles count as unknown here;
    // null matches no shape, as handles are nonzero.
    for (auto& [id, s] : C().system) {
        if (ToHandle(s.get()) == cursor) return s.get();
    }
    for (auto& [id, s] : C().resources) {
        if (ToHandle(s.get()) == cursor) return s.get();
    }
    return nullptr;
}

}  // namespace

void RegisterCursorResource(int id, const std::uint32_t* argb, int width, int height, int hotX,
                            int hotY) {
    auto shape = std::make_unique<detail::CursorShape>();
    // Resource 5 gets 0x20005, apart from the system cursors below 0x20000 and the icons above
    // 0x30000.
    shape->handle = 0x20000u + static_cast<std::uint16_t>(id);
    shape->width = width;
    shape->height = height;
    shape->hotX = hotX;
    shape->hotY = hotY;
    // Without a picture the shape is still registered and can be set, but CursorPicture refuses
    // it.
    if (argb && width > 0 && height > 0) {
        shape->argb.assign(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    std::lock_guard<std::mutex> guard(C().mutex);
    // A shape once handed out stays valid: re-registering keeps the first one.
    C().resources.emplace(id, std::move(shape));
}

// Searches library icons only; a cursor's handle gives null.
const detail::CursorShape* IconShape(HICON icon) {
    if (icon == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(C().mutex);
    for (auto& [key, s] : C().icons) {
        if (ToHandle(s.get()) == icon) return s.get();
    }
    return nullptr;
}

HCURSOR CurrentCursor() {
    std::lock_guard<std::mutex> guard(C().mutex);
    return ToHandle(C().current);
}

bool IsCursorShown() {
    std::lock_guard<std::mutex> guard(C().mutex);
    return C().current != nullptr && C().showCount >= 0;
}

// The standard arrow as drawn into pictures ('X' outline, '.' fill).
constexpr const char* kArrowRows[] = {
    "X",         "XX",        "X.X",        "X..X",        "X...X",     "X....X",   "X.....X",
    "X......X",  "X.......X", "X........X", "X.....XXXXX", "X..X..X",   "X.X X..X", "XX  X..X",
    "X    X..X", "     X..X", "      X..X", "      X..X",  "       XX",
};

bool ArrowPicture(std::vector<std::uint32_t>* argb, int* width, int* height) {
    *width = 12;
    *height = static_cast<int>(sizeof kArrowRows / sizeof kArrowRows[0]);
    // Starting from zero makes everything outside the drawing transparent. The longest row has 11
    // characters, so the twelfth column stays empty, and the blank in "X.X X..X" leaves its pixel
    // at 0.
    argb->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
    for (int y = 0; y < *height; ++y)
        for (int x = 0; kArrowRows[y][x] != '\0'; ++x) {
            const char c = kArrowRows[y][x];
            if (c != ' ')
                (*argb)[static_cast<size_t>(y * *width + x)] = c == 'X' ? 0xFF000000u : 0xFFFFFFFFu;
        }
    return true;
}

bool CursorPicture(HANDLE cursorOrIcon, std::vector<std::uint32_t>* argb, int* width, int* height) {
    if (cursorOrIcon == nullptr || argb == nullptr || width == nullptr || height == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(C().mutex);
    // Of the system cursors only the arrow has a picture; another one's handle matches nothing in
    // the loops below and ends with false.
    for (auto& [id, s] : C().system)
        if (ToHandle(s.get()) == cursorOrIcon && id == 32512)
            return ArrowPicture(argb, width, height);
    const detail::CursorShape* shape = nullptr;
    for (auto& [id, s] : C().resources)
        if (ToHandle(s.get()) == cursorOrIcon) shape = s.get();
    for (auto& [key, s] : C().icons)
        if (ToHandle(s.get()) == cursorOrIcon) shape = s.get();
    if (shape == nullptr || shape->argb.empty()) return false;
    *argb = shape->argb;
    *width = shape->width;
    *height = shape->height;
    return true;
}

// Looks among the system cursors, the program's resources and the icons in turn; null or an
// unknown handle gives 0.
int CursorId(HCURSOR cursor) {
    std::lock_guard<std::mutex> guard(C().mutex);
    for (auto& [id, s] : C().system) {
        if (ToHandle(s.get()) == cursor) return id;
    }
    for (auto& [id, s] : C().resources) {
        if (ToHandle(s.get()) == cursor) return id;
    }
    for (auto& [key, s] : C().icons) {  // icons too: their resource id (IDI_ for the system's)
        if (ToHandle(s.get()) == cursor) return key.second;
    }
    return 0;
}

}  // namespace platform::user

using namespace platform::user;

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // A name given as text becomes 0, which is no system id, so it is refused below.
    const int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    if (instance != nullptr || !IsSystemCursorId(id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(C().mutex);
    auto& slot = C().system[id];
    if (!slot) {
        slot = std::make_unique<platform::user::detail::CursorShape>();
        slot->systemId = id;
        // The arrow, 32512 or 0x7F00, gets 0x17F00.
        slot->handle = 0x10000u + static_cast<std::uint16_t>(id);
    }
    return ToHandle(slot.get());
}

// Icons of a module go to LoadModuleIcon, which locks for itself; cursors come from the registered
// resources whatever the instance. The requested size and flags are ignored: a picture keeps the
// size it has.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT) {
    if (type == IMAGE_ICON && instance != nullptr && IS_INTRESOURCE(name)) {
        return LoadModuleIcon(reinterpret_cast<HMODULE>(instance),
                              static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    }
    if (type != IMAGE_CURSOR || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    std::lock_guard<std::mutex> guard(C().mutex);
    auto it = C().resources.find(id);
    if (it == C().resources.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(it->second->handle);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous;
    {
        std::lock_guard<std::mutex> guard(C().mutex);
        previous = ToHandle(C().current);
        // Setting the same cursor again skips the driver call.
        if (cursor == previous) return previous;
        auto* shape = FromHandle(cursor);
        if (cursor && !shape) return previous;  // not a cursor of ours: nothing changes
        C().current = shape;
    }
    Apply();
    return previous;
}

HCURSOR GetCursor() {
    return CurrentCursor();
}

// Each hide needs a show to undo it: from 0, two hides give -2, and the cursor returns only when
// two shows bring the count back to 0.
int ShowCursor(BOOL show) {
    int count;
    {
        std::lock_guard<std::mutex> guard(C().mutex);
        C().showCount += show ? 1 : -1;
        count = C().showCount;
    }
    Apply();
    return count;
}

// Nothing is freed, and a cursor that is current stays set.
BOOL DestroyCursor(HCURSOR cursor) {
    // Shared cursors live as long as the process.
    return cursor ? TRUE : FALSE;
}
