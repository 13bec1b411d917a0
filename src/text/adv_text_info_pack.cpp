/*
 * Keeps the state of a message page: its text stream, the ruby, link, font, indent and colour
 * buffers that go with it, and the window settings it is shown with. Save writes this as one fixed
 * block with a CRC, followed by the text and the buffers, and Load reads them back in the same
 * order. Load fills a temporary pack and exchanges it with this one through Swap, so both
 * functions and Swap have to change together when a saved member is added. The functions at the
 * end give access to the pack of window 0.
 */
#include "text/adv_text_info_pack.h"

#include <cstring>
#include <utility>

#include "core/crc.h"
#include "core/report.h"
#include "data/local_scene_param.h"
#include "platform/kernel/win_error.h"

// Has one entry because window 0 is the only one the functions below accept.
CAdvTextInfoPack g_AdvTextInfoPack[1];
// A separate pack that neither the lookup functions nor ClearAdvTextInfoPack reach.
CAdvTextInfoPack g_AdvTextInfoPack2;

namespace {

constexpr char kTag[4] = {'A', 'T', 'x', 'I'};

// A file that ends early can fail a read without setting an error code. The fallback keeps such a
// failure from being returned as success.
HRESULT LastErrorOr(HRESULT fallback) {
    HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : fallback;
}

}  // namespace

// The stream exists from construction on, and Swap only exchanges it for another pack's, which is
// why text_ is used without a null check.
CAdvTextInfoPack::CAdvTextInfoPack() : text_(std::make_unique<CSbtsStream>(SBTS_MAX_TEXT)) {}

CAdvTextInfoPack::~CAdvTextInfoPack() = default;

// The low four bits of textMode_ choose the kind, and the flag bit matters for kind 2 alone: 0x22
// waits, 0x02 does not, and 0x20 waits because its kind is 0.
bool CAdvTextInfoPack::IsClickWait() const {
    switch (textMode_ & 0xF) {
        case 0:
            return true;
        case 2:
            return (textMode_ & 0x20) != 0;
        default:
            return false;
    }
}

// Built like IsClickWait but on bit 0x40, so 0x42 allows a name and 0x22 does not.
bool CAdvTextInfoPack::IsNameAllowed() const {
    switch (textMode_ & 0xF) {
        case 0:
            return true;
        case 2:
            return (textMode_ & 0x40) != 0;
        default:
            return false;
    }
}

HRESULT CAdvTextInfoPack::SetMessagePosition(DWORD position, const char* script) {
    if (script == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    messagePosition_ = position;
    const size_t n = std::strlen(script);
    const size_t copy = std::min<size_t>(n, kAdvTextScriptSize - 1);
    std::memcpy(messageScript_, script, copy);
    messageScript_[copy] = '\0';
    // A script that is too long is still stored, cut to fit, and the position is set too. The
    // error only tells the caller about the cut.
    return n > copy ? E_INSUFFICIENT_BUFFER : 0;
}

// Unlike the script, a name that is too long is refused and the old one stays.
HRESULT CAdvTextInfoPack::SetSkinName(const char* name) {
    if (name == nullptr || std::strlen(name) >= kAdvTextSkinNameSize) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Save writes the whole array, so clearing it first keeps the rest of a longer old name out of
    // the file. name must not point into skinName_ itself.
    std::memset(skinName_, 0, sizeof skinName_);
    std::memcpy(skinName_, name, std::strlen(name));
    return 0;
}

// Sets the shown position to the end of the last record. With three records, the last of 6 bytes,
// shownRecord_ becomes 2 and shownBytes_ 6, the same form in which CAdvText::SetText takes its
// start. Without records all three values are 0.
void CAdvTextInfoPack::MarkShownEnd() {
    const DWORD count = text_->GetRecordCount();
    shownRecord_ = static_cast<WORD>(count == 0 ? 0 : count - 1);
    shownChars_ = 0;
    shownBytes_ = 0;
    const BYTE* record = text_->GetFirstRecord();
    if (count == 0 || record == nullptr) return;
    // Stops one short, leaving record at the last record instead of behind it.
    for (DWORD i = 0; i + 1 < count; ++i) {
        DWORD length;
        std::memcpy(&length, record, 4);
        record += 4 + length;
    }
    DWORD length;
    std::memcpy(&length, record, 4);
    shownBytes_ = length;
    const DWORD chars = GetSbtsTextLength(record);
    // A length of 0xFFFFFFFF is stored as 0 characters, while shownBytes_ keeps the byte length.
    shownChars_ = static_cast<WORD>(chars == 0xFFFFFFFF ? 0 : chars);
}

// The buffers are committed only after the stream has moved to its last line, so a failure there
// leaves them as they were. ruby_, the links and the fonts take no part.
HRESULT CAdvTextInfoPack::CommitPage() {
    HRESULT hr = text_->SelectLastLine();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ruby2_.CommitAll();
    indents_.CommitAll();
    colours_.CommitAll();
    return 0;
}

// textMode_, displayMode_, the script, the skin name, the window rectangle and pageFlags_ survive
// a Clear.
void CAdvTextInfoPack::Clear() {
    text_->Reset();
    ruby_.Clear();
    ruby2_.Clear();
    links_.Clear();
    links2_.Clear();
    fonts_.Clear();
    fonts2_.Clear();
    indents_.Clear();
    colours_.Clear();
    // Has to follow the Reset, because it takes the position from the records in text_.
    MarkShownEnd();
    flags_ = 0;
    reserved_ = 0;
    messagePosition_ = 0;
    colourOverride_ = -1;
    fontFaceOverride_ = -1;
}

// pageFlags_ and the shown position are not written. After an error the file may hold part of the
// chunk, since the pieces go out one by one.
HRESULT CAdvTextInfoPack::Save(HANDLE file) const {
    BYTE bytes[kAtxiFixedSize + 2];
    DWORD at = 0;
    auto put = [&bytes, &at](const void* data, DWORD size) {
        std::memcpy(bytes + at, data, size);
        at += size;
    };
    // Writes the low byte first whatever the machine's byte order, to match ReadLE32 in Load.
    auto put32 = [&bytes, &at](DWORD v) {
        for (int i = 0; i < 4; ++i) bytes[at++] = static_cast<BYTE>(v >> (8 * i));
    };
    put(kTag, 4);
    put32(flags_);
    put32(reserved_);
    put32(messagePosition_);
    put(messageScript_, kAdvTextScriptSize);
    put32(textMode_);
    put(&displayMode_, 1);
    put32(static_cast<DWORD>(colourOverride_));
    put32(static_cast<DWORD>(fontFaceOverride_));
    put32(static_cast<DWORD>(windowX_));
    put32(static_cast<DWORD>(windowY_));
    put32(static_cast<DWORD>(windowW_));
    put32(static_cast<DWORD>(windowH_));
    put(skinName_, kAdvTextSkinNameSize);
    const WORD crc = CalcCRC16(bytes, kAtxiFixedSize, nullptr);
    // High byte first, so that the CRC Load runs over the block and these two bytes comes to 0.
    bytes[at++] = static_cast<BYTE>(crc >> 8);
    bytes[at++] = static_cast<BYTE>(crc);
    if (!WriteFileCRC(file, bytes, at, nullptr))
        return ReportHResult(LastErrorOr(E_FAIL), SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = text_->Write(file);
    if (SUCCEEDED(hr)) hr = ruby_.Save(file, nullptr);
    if (SUCCEEDED(hr)) hr = ruby2_.Save(file, nullptr);
    if (SUCCEEDED(hr)) hr = links_.Save(file, nullptr);
    if (SUCCEEDED(hr)) hr = links2_.Save(file, nullptr);
    if (SUCCEEDED(hr)) hr = fonts_.Save(file, nullptr);
    if (SUCCEEDED(hr)) hr = fonts2_.Save(file, nullptr);
    if (SUCCEEDED(hr)) hr = indents_.Save(file, nullptr);
    if (SUCCEEDED(hr)) hr = colours_.Save(file, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

HRESULT CAdvTextInfoPack::Load(HANDLE file) {
    // Read into a pack of its own and taken over whole on success: a damaged chunk leaves the
    // page being shown as it was, not half replaced.
    CAdvTextInfoPack loaded;
    BYTE bytes[kAtxiFixedSize + 2];
    WORD crc = 0;
    // The tag is read alone so that a different chunk is refused before more is consumed. crc is
    // carried into the next read, as Save's CRC covers the tag too.
    if (!ReadFileCRC(file, bytes, 4, &crc))
        return ReportHResult(LastErrorOr(E_FAIL), SOURCE_POS, REPORT_ERROR, kTextError);
    if (std::memcmp(bytes, kTag, 4) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    if (!ReadFileCRC(file, bytes + 4, kAtxiFixedSize - 4 + 2, &crc))
        return ReportHResult(LastErrorOr(E_FAIL), SOURCE_POS, REPORT_ERROR, kTextError);
    if (crc != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    // The offsets follow the order of the put calls in Save: the script starts at 16 and takes 129
    // bytes, which puts textMode_ at 145, an odd address that has to be read bytewise.
    auto u32 = [&bytes](DWORD at) { return ReadLE32(bytes + at); };
    loaded.flags_ = u32(4);
    loaded.reserved_ = u32(8);
    loaded.messagePosition_ = u32(12);
    std::memcpy(loaded.messageScript_, bytes + 16, kAdvTextScriptSize);
    // Ends the string even if the file holds no terminator within the array.
    loaded.messageScript_[kAdvTextScriptSize - 1] = '\0';
    loaded.textMode_ = u32(145);
    loaded.displayMode_ = bytes[149];
    loaded.colourOverride_ = static_cast<LONG>(u32(150));
    loaded.fontFaceOverride_ = static_cast<LONG>(u32(154));
    loaded.windowX_ = static_cast<LONG>(u32(158));
    loaded.windowY_ = static_cast<LONG>(u32(162));
    loaded.windowW_ = static_cast<LONG>(u32(166));
    loaded.windowH_ = static_cast<LONG>(u32(170));
    std::memcpy(loaded.skinName_, bytes + 174, kAdvTextSkinNameSize);
    loaded.skinName_[kAdvTextSkinNameSize - 1] = '\0';
    HRESULT hr = loaded.text_->Read(file);
    if (SUCCEEDED(hr)) hr = loaded.ruby_.Load(file, nullptr);
    if (SUCCEEDED(hr)) hr = loaded.ruby2_.Load(file, nullptr);
    if (SUCCEEDED(hr)) hr = loaded.links_.Load(file, nullptr);
    if (SUCCEEDED(hr)) hr = loaded.links2_.Load(file, nullptr);
    if (SUCCEEDED(hr)) hr = loaded.fonts_.Load(file, nullptr);
    if (SUCCEEDED(hr)) hr = loaded.fonts2_.Load(file, nullptr);
    if (SUCCEEDED(hr)) hr = loaded.indents_.Load(file, nullptr);
    if (SUCCEEDED(hr)) hr = loaded.colours_.Load(file, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Not part of the file, so this pack's own value is handed over before the exchange.
    loaded.pageFlags_ = pageFlags_;
    // The old contents move into loaded and are destroyed on return, so pointers to the old text
    // stream are invalid after a successful Load.
    Swap(loaded);
    // Has to come after the Swap, which exchanges these values too. Nothing of the loaded text
    // counts as shown yet.
    shownRecord_ = 0;
    shownChars_ = 0;
    shownBytes_ = 0;
    return 0;
}

// A member missing from this list would keep its old value through a Load.
void CAdvTextInfoPack::Swap(CAdvTextInfoPack& o) {
    std::swap(pageFlags_, o.pageFlags_);
    std::swap(flags_, o.flags_);
    std::swap(reserved_, o.reserved_);
    std::swap(messagePosition_, o.messagePosition_);
    std::swap(messageScript_, o.messageScript_);
    std::swap(textMode_, o.textMode_);
    std::swap(displayMode_, o.displayMode_);
    std::swap(colourOverride_, o.colourOverride_);
    std::swap(fontFaceOverride_, o.fontFaceOverride_);
    std::swap(skinName_, o.skinName_);
    std::swap(windowX_, o.windowX_);
    std::swap(windowY_, o.windowY_);
    std::swap(windowW_, o.windowW_);
    std::swap(windowH_, o.windowH_);
    std::swap(shownRecord_, o.shownRecord_);
    std::swap(shownChars_, o.shownChars_);
    std::swap(shownBytes_, o.shownBytes_);
    text_.swap(o.text_);
    ruby_.Swap(o.ruby_);
    ruby2_.Swap(o.ruby2_);
    links_.Swap(o.links_);
    links2_.Swap(o.links2_);
    fonts_.Swap(o.fonts_);
    fonts2_.Swap(o.fonts2_);
    indents_.Swap(o.indents_);
    colours_.Swap(o.colours_);
}

// Returns null when the current window is not 0, so callers have to check.
CAdvTextInfoPack* GetAdvTextInfoPack() {
    return GetAdvTextInfoPackOfWindow(GetLocalSceneParam()->GetCurrentWindow());
}

CAdvTextInfoPack* GetAdvTextInfoPackOfWindow(DWORD window) {
    if (window != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return &g_AdvTextInfoPack[0];
}

// 0xFFFFFFFF asks for all packs, which with a single entry is the same as 0. Another index is
// reported and clears nothing.
void ClearAdvTextInfoPack(DWORD index) {
    if (index == 0 || index == 0xFFFFFFFF) {
        g_AdvTextInfoPack[0].Clear();
        return;
    }
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
}
