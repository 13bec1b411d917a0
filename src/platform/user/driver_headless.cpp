// The headless video driver and the choice of the process's driver.
#include "platform/user/driver_headless.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/sync.h"

namespace platform::user::detail {

// Keeps one video driver for the whole process and implements the one that shows nothing. The
// first call to Driver() picks between the two kinds from the environment, unless SelectHeadless()
// ran earlier; the choice is never undone. The headless driver turns window calls into changes to
// records in a map, and its events come from Inject() and wait in a queue until Pump() hands them
// over. Frames are stored as given and converted to opaque pixels only when ReadPixels() or View()
// asks. A single mutex guards the records, the queue and the other state, so calls may come from
// different threads.
std::unique_ptr<VideoDriver> MakeSdlDriver();

namespace {

// Allocated and never freed, so the lock still works for code that runs during static destruction
// at exit.
std::mutex& SelectionMutex() {
    static auto* m = new std::mutex();
    return *m;
}
// Chosen once, under the selection lock, and kept for the life of the process: once it is set
// it is read with no lock (every look at the queue and at the cursor asks for it).
std::atomic<VideoDriver*> g_driver{nullptr};
// Guarded by SelectionMutex(), unlike g_driver. Stays null when the SDL driver was chosen;
// otherwise it is the same object as g_driver.
HeadlessDriver* g_headless = nullptr;

}  // namespace

// Unset, empty and exactly "0" give false; other values give true, even "00" or "false".
bool HeadlessFromEnvironment() {
    const char* v = std::getenv("KQ_HEADLESS");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Double-checked: the acquire load pairs with the release store, so a thread that sees the pointer
// also sees the finished driver. Under the lock a relaxed load is enough, and the second look
// stops two first callers from each making a driver.
VideoDriver& Driver() {
    if (VideoDriver* chosen = g_driver.load(std::memory_order_acquire)) return *chosen;
    std::lock_guard<std::mutex> guard(SelectionMutex());
    if (!g_driver.load(std::memory_order_relaxed)) {
        if (HeadlessFromEnvironment()) {
            g_headless = new HeadlessDriver();
            g_driver.store(g_headless, std::memory_order_release);
        } else {
            g_driver.store(MakeSdlDriver().release(), std::memory_order_release);
        }
    }
    return *g_driver.load(std::memory_order_relaxed);
}

// Unlike Driver(), this does not make a driver when none is chosen yet.
bool HasDriver() {
    return g_driver.load(std::memory_order_acquire) != nullptr;
}

HeadlessDriver* Headless() {
    std::lock_guard<std::mutex> guard(SelectionMutex());
    return g_headless;
}

// Repeated calls return true, also when the environment already led to the headless driver. It
// must run before the first Driver() call to override an SDL choice.
bool SelectHeadless() {
    std::lock_guard<std::mutex> guard(SelectionMutex());
    if (g_headless) return true;
    if (g_driver.load(std::memory_order_relaxed)) return false;
    g_headless = new HeadlessDriver();
    g_driver.store(g_headless, std::memory_order_release);
    return true;
}

// Ids start at 1 and are not reused after DestroyWindow(), so a stale id cannot reach a newer
// window.
int HeadlessDriver::CreateWindow(const std::string& titleUtf8, const RECT& client, bool bordered) {
    std::lock_guard<std::mutex> guard(mutex_);
    int id = nextId_++;
    Record& r = windows_[id];
    r.title = titleUtf8;
    r.client = client;
    r.bordered = bordered;
    return id;
}

// Events already queued for the window stay queued; Pump() still delivers them but has no record
// to update.
void HeadlessDriver::DestroyWindow(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    windows_.erase(id);
}

void HeadlessDriver::SetIcon(int id, const CursorShape& shape) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.iconWidth = shape.width;
    it->second.iconHeight = shape.height;
}

// Like the other setters, it looks up with find() and not [], which would create a record for an
// unknown id.
void HeadlessDriver::SetTitle(int id, const std::string& titleUtf8) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second.title = titleUtf8;
}

void HeadlessDriver::SetVisible(int id, bool visible) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second.visible = visible;
}

void HeadlessDriver::SetGeometry(int id, const RECT& client, bool bordered) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.client = client;
    it->second.bordered = bordered;
}

void HeadlessDriver::SetFullScreen(int id, bool fullScreen) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second.fullScreen = fullScreen;
}

// Changes the record directly and queues no Minimized event; a test that wants one injects it.
void HeadlessDriver::Minimize(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second.minimized = true;
}

void HeadlessDriver::Restore(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second.minimized = false;
}

// Appends to out without clearing it, in the order of injection.
void HeadlessDriver::Pump(std::vector<DriverEvent>* out) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& e : events_) {
        // What a window system does with the window itself happens with the event.
        auto it = windows_.find(e.window);
        if (it != windows_.end()) {
            if (e.type == DriverEvent::Type::Minimized) it->second.minimized = true;
            if (e.type == DriverEvent::Type::Restored) it->second.minimized = false;
        }
        out->push_back(e);
    }
    events_.clear();
}

bool HeadlessDriver::HasPendingEvents() {
    std::lock_guard<std::mutex> guard(mutex_);
    return !events_.empty();
}

void HeadlessDriver::GetScreen(RECT* screen, RECT* workArea, int* bitsPerPixel) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (screen) *screen = RECT{0, 0, screenWidth_, screenHeight_};
    // The work area is the screen less 40 rows at the bottom: 1080 gives 1040. A height of 40 or
    // less is kept whole, so the area never becomes empty through the subtraction.
    if (workArea)
        *workArea =
            RECT{0, 0, screenWidth_, screenHeight_ > 40 ? screenHeight_ - 40 : screenHeight_};
    if (bitsPerPixel) *bitsPerPixel = bitsPerPixel_;
}

bool HeadlessDriver::Present(int id, const void* pixels, int width, int height, int pitch) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return false;
    Record& r = it->second;
    // Kept as presented (B, G, R, X bytes: little-endian 0x??RRGGBB words); the alpha is forced
    // opaque only when someone reads the frame, so showing a frame is a plain copy.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4u;
    r.frame.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto* src = static_cast<const unsigned char*>(pixels);
    auto* dst = reinterpret_cast<unsigned char*>(r.frame.data());
    // Rows without padding go in one copy: width 640 has rowBytes 2560, so pitch 2560 matches. A
    // larger pitch is copied row by row to drop the padding.
    if (static_cast<std::size_t>(pitch) == rowBytes) {
        std::memcpy(dst, src, rowBytes * static_cast<std::size_t>(height));
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + rowBytes * static_cast<std::size_t>(y),
                        src + static_cast<std::ptrdiff_t>(y) * pitch, rowBytes);
    }
    // A frame still held from PresentShared() must go, or MakeFrameOpaque() would copy it over
    // this newer one.
    r.held.reset();
    r.frameOpaque = false;
    r.frameWidth = width;
    r.frameHeight = height;
    ++r.frames;
    return true;
}

// The owner keeps the memory alive, but the pixels must also stay unchanged until they are read or
// replaced. Until then `frame` still has older contents.
bool HeadlessDriver::PresentShared(int id, std::shared_ptr<const void> owner, const void* pixels,
                                   int width, int height, int pitch, const FrameChange&) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return false;
    // Held as it is; copied into `frame` only when someone reads it (most frames never are).
    Record& r = it->second;
    r.held = std::move(owner);
    r.heldPixels = pixels;
    r.heldPitch = pitch;
    r.frameOpaque = false;
    r.frameWidth = width;
    r.frameHeight = height;
    ++r.frames;
    return true;
}

// The caller holds mutex_. The flag makes repeated reads of one frame cost nothing.
void HeadlessDriver::MakeFrameOpaque(Record* r) {
    if (r->frameOpaque) return;
    if (r->held) {
        const std::size_t width = static_cast<std::size_t>(r->frameWidth);
        r->frame.resize(width * static_cast<std::size_t>(r->frameHeight));
        const auto* src = static_cast<const unsigned char*>(r->heldPixels);
        for (int y = 0; y < r->frameHeight; ++y) {
            const unsigned char* row = src + static_cast<std::ptrdiff_t>(y) * r->heldPitch;
            std::uint32_t* out = r->frame.data() + static_cast<std::size_t>(y) * width;
            // Bytes 10 20 30 00 (hex) read as 0x00302010 and become 0xFF302010.
            for (std::size_t x = 0; x < width; ++x) out[x] = 0xFF000000u | ReadLE32(row + 4 * x);
        }
        // Released only after the loop, since this may free the memory that src points into.
        r->held.reset();
        r->heldPixels = nullptr;
    } else {
        for (std::uint32_t& p : r->frame) p = 0xFF000000u | ReadLE32(&p);
    }
    r->frameOpaque = true;
}

// Returns false for an unknown id or a window with no frame presented, leaving the outputs
// untouched.
bool HeadlessDriver::ReadPixels(int id, std::vector<std::uint32_t>* pixels, int* width,
                                int* height) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second.frames == 0) return false;
    MakeFrameOpaque(&it->second);
    *pixels = it->second.frame;
    *width = it->second.frameWidth;
    *height = it->second.frameHeight;
    return true;
}

void HeadlessDriver::SetTextInput(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    textInput_ = on;
}

// The handle is recorded even while the cursor is hidden; a null shape counts as hidden with
// handle 0.
void HeadlessDriver::SetCursor(CursorShape* shape, bool visible) {
    std::lock_guard<std::mutex> guard(mutex_);
    cursorShown_ = visible && shape != nullptr;
    cursorHandle_ = shape != nullptr ? shape->handle : 0;
}

void HeadlessDriver::Cursor(bool* shown, std::uintptr_t* handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    *shown = cursorShown_;
    *handle = cursorHandle_;
}

void HeadlessDriver::SetScreenSaverInhibited(bool inhibited) {
    std::lock_guard<std::mutex> guard(mutex_);
    screenSaverInhibited_ = inhibited;
}

void HeadlessDriver::UserPresent() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++userPresent_;
}

// Takes no lock here, because Inject() locks mutex_ itself and the mutex is not recursive.
void HeadlessDriver::RequestActivation() {
    DriverEvent e;
    e.type = DriverEvent::Type::Activate;
    Inject(e);
}

// The lock ends before the notification, so a woken thread can pump at once. NeedsPolling() is
// false, so a waiting thread relies on this wake-up.
void HeadlessDriver::Inject(const DriverEvent& e) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(e);
    }
    // The window's thread may be waiting for messages.
    platform::NotifyWaitStateChanged();
}

bool HeadlessDriver::GetMouse(POINT* screenPoint) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!hasSystemPointer_) return false;
    *screenPoint = systemPointer_;
    return true;
}

// Null makes GetMouse() return false again.
void HeadlessDriver::SetSystemPointer(const POINT* screenPoint) {
    std::lock_guard<std::mutex> guard(mutex_);
    hasSystemPointer_ = screenPoint != nullptr;
    if (screenPoint != nullptr) systemPointer_ = *screenPoint;
}

// Queues no display change event; a test injects one if the program should hear of it.
void HeadlessDriver::SetScreen(int width, int height, int bitsPerPixel) {
    std::lock_guard<std::mutex> guard(mutex_);
    screenWidth_ = width;
    screenHeight_ = height;
    bitsPerPixel_ = bitsPerPixel;
}

// Copies the whole record, with the frame converted first so the copy holds no shared pixels.
// Unlike ReadPixels() it succeeds before any frame, giving an empty one.
bool HeadlessDriver::View(int id, Record* out) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return false;
    MakeFrameOpaque(&it->second);
    *out = it->second;
    return true;
}

bool HeadlessDriver::TextInput() {
    std::lock_guard<std::mutex> guard(mutex_);
    return textInput_;
}

bool HeadlessDriver::ScreenSaverInhibited() {
    std::lock_guard<std::mutex> guard(mutex_);
    return screenSaverInhibited_;
}

int HeadlessDriver::UserPresentCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return userPresent_;
}

// Dropped events do not touch the records: a queued Minimized discarded here leaves the window's
// state as it was.
void HeadlessDriver::ClearEvents() {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
}

}  // namespace platform::user::detail
