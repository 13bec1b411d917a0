/*
 * Turns the argument entries of a script into typed lists and finds the values, texts or variable
 * cells they stand for. ParamSetup builds a list by stepping the primary cursor; a CParamCtrl3
 * holds it for one command, while PushArguments puts it at the front of stacks_, where later
 * references are resolved. Finished lists go to spare_ for the next ParamSetup. Bind drops the
 * stacks and turns the secondary cursor off, so it comes before AttachScript, PushArguments and
 * ReadSavedata. The stacks are saved as one masked block with a CRC behind it.
 */
#include "data/param_ctrl.h"

#include <algorithm>
#include <new>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"

namespace {

// The ParamSetup and ReadSavedata messages (code page 932).
const char* const kSetupMessage = KQ_CP932(
    "第 %d 引数 : long __thiscall CParamAccess3::ParamSetup(struct SParamStackFactor **,int)");
const char* const kReadMessage =
    KQ_CP932("第 %d 引数 : long __thiscall CParamAccess3::ReadSavedata(void *)");

// Limits of a save block: what the program could have written, so a damaged count cannot make
// it allocate without end.
constexpr DWORD kMaxSavedStacks = 0x10000;
constexpr DWORD kMaxSavedItems = 0x10000;
constexpr DWORD kMaxSavedText = 0x100000;

// What the spare stacks keep: a few stacks, of a command's usual size, with short texts.
constexpr std::size_t kMaxSpareStacks = 8;
// Compared with the vector's capacity, not its count, so a short list in a large buffer is not
// kept either.
constexpr std::size_t kMaxSpareItems = 64;
constexpr std::size_t kMaxSpareText = 256;

}  // namespace

// ---- CParamAccess3 ----

CParamAccess3::CParamAccess3() {
    // With the room reserved here, and the limit tested before each push, RecycleParamStack's
    // push_back does not allocate. That matters because destructors call it and must not throw.
    spare_.reserve(kMaxSpareStacks);
    Reset();
}

CParamAccess3::~CParamAccess3() {
    ClearParamStacks();
}

// The spare stacks and both cursors are left as they are. With the table pointers null, Cell gives
// null for any index until Bind is called.
void CParamAccess3::Reset() {
    ClearParamStacks();
    secondaryPresent_ = 0;
    first_ = second_ = nullptr;
    firstCount_ = secondCount_ = 0;
    boundary_ = -1;
}

// The tables are neither copied nor owned; they must stay in place as long as variables are
// resolved through this object.
void CParamAccess3::Bind(DWORD* firstTable, DWORD firstCount, LONG boundary, DWORD* secondTable,
                         DWORD secondCount) {
    Reset();
    first_ = firstTable;
    firstCount_ = firstCount;
    boundary_ = boundary;
    second_ = secondTable;
    secondCount_ = secondCount;
}

void CParamAccess3::AttachScript(const CCdReader3Factor* primary,
                                 const CCdReader3Factor* secondary) {
    primary_.Attach(primary);
    if (secondary != nullptr) {
        secondary_.Attach(secondary);
        secondaryPresent_ = 1;
    } else {
        secondaryPresent_ = 0;
    }
}

// The secondary cursor moves in step with the primary, but only the primary's result is returned.
DWORD CParamAccess3::Next() {
    if (secondaryPresent_) secondary_.Next();
    return primary_.Next();
}

void CParamAccess3::SetPosition(DWORD offset) {
    primary_.SetPosition(offset);
    if (secondaryPresent_) secondary_.SetPosition(offset);
}

// The name is looked up in the primary only; SetPosition then brings the secondary to the same
// offset. A failed search leaves the secondary where it was.
BOOL CParamAccess3::SeekName(int k, const char* name) {
    if (k != 1 && k != 2) return FALSE;
    if (!primary_.SeekName(k, name)) return FALSE;
    SetPosition(GetPosition());
    return TRUE;
}

DWORD* CParamAccess3::Cell(DWORD index) const {
    // The index is compared as signed. With boundary 100, index 103 gives second_[3] and index 5
    // gives first_[5].
    LONG x = static_cast<LONG>(index);
    if (x >= boundary_) {
        // Subtracting in 64 bits avoids signed overflow, for example 0x7FFFFFFF minus a boundary
        // of -1.
        DWORD i = static_cast<DWORD>(static_cast<long long>(x) - boundary_);
        return second_ != nullptr && i < secondCount_ ? second_ + i : nullptr;
    }
    return first_ != nullptr && index < firstCount_ ? first_ + index : nullptr;
}

const SParamStack* CParamAccess3::GetStack(DWORD p) const {
    for (const auto& s : stacks_) {
        if (p == 0) return s.get();
        --p;
    }
    return nullptr;
}

// The cursor stands on the entry before the first argument when this is called. On failure *stack
// stays null and the steps already taken by the cursor are not undone.
HRESULT CParamAccess3::ParamSetup(SParamStack** stack, LONG n) {
    if (stack == nullptr || n < 0)
        return Report(SOURCE_POS, REPORT_ERROR, kTextError), E_INVALIDARG;
    *stack = nullptr;
    // Declared before recycler, so it is destroyed after it and the list is still there to be
    // handed back. On success release() empties it and recycler does nothing.
    std::unique_ptr<SParamStack> s;
    // A stack that fails half-filled goes back to the spares.
    struct Recycler {
        CParamAccess3* access;
        std::unique_ptr<SParamStack>* stack;
        ~Recycler() {
            if (*stack) access->RecycleParamStack(stack->release());
        }
    } recycler{this, &s};
    LONG k = 0;
    try {
        if (!spare_.empty()) {
            s = std::move(spare_.back());
            spare_.pop_back();
            // The items kept are cleared in place, so their text storage stays.
            const std::size_t keep = std::min(s->items.size(), static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < keep; ++i) {
                SParamStackFactor& item = s->items[i];
                item.type = 0;
                item.value = 0;
                item.address = nullptr;
                item.text.clear();
            }
        } else {
            s = std::make_unique<SParamStack>();
        }
        // Surplus items are dropped and missing ones added blank, so the loop starts from cleared
        // items whether the stack is new or reused.
        s->items.resize(static_cast<std::size_t>(n));
        // References in the new list mean the call in progress, which is the front of stacks_ as
        // it stands before this list could be pushed.
        const SParamStack* newest = GetStack(0);
        for (LONG i = 0; i < n; ++i) {
            k = i + 1;
            Next();
            SParamStackFactor& item = s->items[static_cast<std::size_t>(i)];
            const DWORD code = primary_.GetRecordId();
            const DWORD value = primary_.GetIndexWord(1);
            const WORD aux = primary_.GetEntryWord(1);
            switch (code) {
                case 2:
                    item.type = PARAM_ENTRY;
                    // This address, like that of code 3, points into the loaded script and is of
                    // use only while that script stays loaded.
                    item.address = primary_.GetCurrentEntry() + 2;
                    break;
                case 3:
                    item.type = PARAM_DATA;
                    item.address = primary_.GetRecordData();
                    break;
                case 4:
                    item.type = PARAM_NUMBER;
                    item.value = value;
                    break;
                case 9:
                    item.type = PARAM_CELL;
                    item.value = value;
                    break;
                case 5:
                    if (!primary_.SeekRecordData())
                        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
                    item.type = PARAM_TEXT;
                    // The buffer is one byte longer than the text during the read and then cut
                    // back, so a terminator would neither overrun it nor count in the size: 6
                    // bytes, then 5, for aux 5.
                    item.text.resize(aux + 1u);
                    primary_.ReadMaskedString(item.text.data(), aux, CD3_SCRIPT_TEXT_MASK);
                    item.text.resize(aux);
                    break;
                case 6:
                    item.type = PARAM_VARIABLE;
                    item.value = aux;
                    break;
                case 7:
                    // Only the index is stored. The value is looked up at each use, so a later
                    // change to the referenced argument or variable is seen.
                    if (newest == nullptr || value >= newest->Count())
                        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
                    item.type = PARAM_STACKED;
                    item.value = value;
                    break;
                case 8:
                    // The text itself is copied, so it remains valid after the call's own list has
                    // been popped.
                    if (newest == nullptr || value >= newest->Count() ||
                        newest->items[value].type != PARAM_TEXT)
                        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
                    item = newest->items[value];
                    break;
                default:
                    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
            }
        }
    } catch (const std::bad_alloc&) {
        // The number reported is the 1-based argument being read, or 0 when not even the list
        // object could be allocated.
        Report(SOURCE_POS, REPORT_ERROR, kSetupMessage, s ? k : 0);
        return E_OUTOFMEMORY;
    }
    *stack = s.release();
    return S_OK;
}

DWORD CParamAccess3::ValueOf(DWORD p, const SParamStackFactor& item) const {
    switch (item.type) {
        case PARAM_NUMBER:
        case PARAM_CELL:
            return item.value;
        case PARAM_VARIABLE: {
            DWORD* cell = Cell(item.value);
            return cell != nullptr ? *cell : 0;
        }
        // Each level of reference looks one stack further back. An argument naming item 2 of the
        // newest stack, itself a reference to item 0, is read from item 0 of the second newest.
        // The walk ends at the latest when p passes the oldest stack, giving 0.
        case PARAM_STACKED: {
            const SParamStack* s = GetStack(p);
            if (s == nullptr || item.value >= s->Count()) return 0;
            return ValueOf(p + 1, s->items[item.value]);
        }
        default:
            return 0;  // entries, data and texts have no numeric value
    }
}

DWORD CParamAccess3::GetParamValue(DWORD i, const SParamStack* stack) const {
    if (stack == nullptr || i >= stack->Count()) return 0;
    // Starting at position 0 suits a list that is not itself in stacks_, such as the one a
    // CParamCtrl3 holds.
    return ValueOf(0, stack->items[i]);
}

const void* CParamAccess3::GetParamData(DWORD i, const SParamStack* stack) const {
    if (stack == nullptr || i >= stack->Count()) return nullptr;
    const SParamStackFactor& item = stack->items[i];
    switch (item.type) {
        case PARAM_TEXT:
            return item.text.c_str();
        case PARAM_ENTRY:
        case PARAM_DATA:
            return item.address;
        default:
            // For a variable or a stacked reference this is the stored index, not the resolved
            // value. The pointer, like that of a text, lasts only as long as the item.
            return &item.value;
    }
}

// Follows references as ValueOf does, but in a loop and to an address. A plain literal has no
// cell, so it gives null.
DWORD* CParamAccess3::ResolveVariablePtr(DWORD p, const SParamStackFactor* item) {
    while (item != nullptr) {
        switch (item->type) {
            case PARAM_VARIABLE:
                return Cell(item->value);
            case PARAM_CELL:
                // The cell is the item's own value word: writing through the pointer changes the
                // argument in its list. The cast is needed because GetStack gives const lists.
                return const_cast<DWORD*>(&item->value);
            case PARAM_STACKED: {
                const SParamStack* s = GetStack(p);
                if (s == nullptr || item->value >= s->Count()) return nullptr;
                item = &s->items[item->value];
                ++p;
                break;
            }
            default:
                return nullptr;
        }
    }
    return nullptr;
}

void CParamAccess3::FreeParamStack(SParamStack* stack) {
    delete stack;
}

void CParamAccess3::RecycleParamStack(SParamStack* stack) {
    // Ownership is taken at once, so a list refused by the test below is freed on return.
    std::unique_ptr<SParamStack> owned(stack);
    if (!owned || spare_.size() >= kMaxSpareStacks || owned->items.capacity() > kMaxSpareItems)
        return;
    // Swapping with an empty string gives the large buffer back, whereas clear() would normally
    // keep it. Other old contents stay until ParamSetup clears them.
    for (SParamStackFactor& item : owned->items)
        if (item.text.capacity() > kMaxSpareText) std::string().swap(item.text);
    spare_.push_back(std::move(owned));
}

HRESULT CParamAccess3::PushArguments() {
    SParamStack* stack = nullptr;
    // The count comes from the command entry's own word, and the list is complete before it is
    // pushed, so its references still resolve against the calling list.
    HRESULT hr = ParamSetup(&stack, primary_.GetEntryWord(1));
    if (FAILED(hr)) return hr;
    stacks_.emplace_front(stack);
    return S_OK;
}

void CParamAccess3::PopParamStack() {
    if (stacks_.empty()) return;
    // The list is released from its node first, so pop_front removes only an empty pointer and the
    // storage can be reused.
    RecycleParamStack(stacks_.front().release());
    stacks_.pop_front();
}

void CParamAccess3::ClearParamStacks() {
    stacks_.clear();
}

namespace {

// The save block as it is stored: fields masked, the CRC over the masked bytes.
class SaveWriter {
public:
    void Put32(DWORD v) {
        BYTE b[4];
        WriteLE32(b, v);
        PutBytes(b, 4);
    }
    // The mask is an exclusive or, so applying it again in ReadMasked restores the bytes.
    void PutBytes(const void* data, std::size_t n) {
        auto p = static_cast<const BYTE*>(data);
        for (std::size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<BYTE>(p[i] ^ PARAM_SAVE_MASK));
    }
    std::vector<BYTE> bytes;
};

bool ReadMasked(HANDLE file, void* buffer, DWORD n, WORD* crc) {
    // The CRC has to see the bytes as stored, so the mask comes off only after the read.
    if (!ReadFileCRC(file, buffer, n, crc)) return false;
    auto p = static_cast<BYTE*>(buffer);
    for (DWORD i = 0; i < n; ++i) p[i] ^= PARAM_SAVE_MASK;
    return true;
}

bool ReadMasked32(HANDLE file, DWORD* v, WORD* crc) {
    BYTE b[4];
    if (!ReadMasked(file, b, 4, crc)) return false;
    *v = ReadLE32(b);
    return true;
}

}  // namespace

// The block is built in memory first: the stack count, then for each stack, newest first, its item
// count and items. One stack holding the text "ab" takes 4 + 4 + 4 + 4 + 2 = 18 bytes, and the CRC
// makes it 20.
HRESULT CParamAccess3::WriteSavedata(HANDLE file) {
    SaveWriter w;
    w.Put32(static_cast<DWORD>(stacks_.size()));
    for (const auto& s : stacks_) {
        w.Put32(s->Count());
        for (const SParamStackFactor& item : s->items) {
            w.Put32(item.type);
            switch (item.type) {
                case PARAM_TEXT:
                    w.Put32(static_cast<DWORD>(item.text.size()));
                    w.PutBytes(item.text.data(), item.text.size());
                    break;
                case PARAM_NUMBER:
                case PARAM_VARIABLE:
                case PARAM_STACKED:
                case PARAM_CELL:
                    w.Put32(item.value);
                    break;
                // Entry and data items are stored as their type alone, since an address would mean
                // nothing in a later run.
                default:
                    break;
            }
        }
    }
    // A write that fails ends the block with its error: a save whose scenario chunk is missing
    // must not be taken for a good one.
    WORD crc = 0;
    // One CRC value is carried through the 1024-byte pieces, so their size does not affect the
    // result.
    for (std::size_t at = 0; at < w.bytes.size(); at += 1024) {
        DWORD n = static_cast<DWORD>(std::min<std::size_t>(1024, w.bytes.size() - at));
        if (!WriteFileCRC(file, w.bytes.data() + at, n, &crc)) return HResultFromLastError();
    }
    BYTE trail[2];
    // Stored unmasked with the high byte first, so that ReadSavedata can run its CRC on over these
    // two bytes and expect zero.
    WriteBE16(trail, crc);
    if (!WriteFileCRC(file, trail, 2, nullptr)) return HResultFromLastError();
    return S_OK;
}

HRESULT CParamAccess3::ReadSavedata(HANDLE file) {
    // A damaged block keeps the stacks read so far in the list, each with the items read whole;
    // the caller refuses the save.
    SParamStack* reading = nullptr;
    DWORD itemsRead = 0;
    auto fail = [&](HRESULT hr) {
        // Cuts the unfinished stack to its whole items: if the third of 5 fails, 2 remain.
        if (reading != nullptr) reading->items.resize(itemsRead);
        return hr;
    };
    WORD crc = 0;
    DWORD stackCount = 0;
    if (!ReadMasked32(file, &stackCount, &crc)) return fail(E_BAD_RECORD);
    if (stackCount > kMaxSavedStacks) return fail(E_BAD_RECORD);
    for (DWORD si = 0; si < stackCount; ++si) {
        DWORD n = 0;
        if (!ReadMasked32(file, &n, &crc) || n > kMaxSavedItems) return fail(E_BAD_RECORD);
        SParamStack* stack = nullptr;
        // The stack joins the list before its items are allocated. The handler therefore checks
        // whether the list already owns it, to remove it there or delete it here, but not both.
        try {
            stack = new SParamStack;
            // Stacks are stored newest first, so appending keeps their order. Any already in the
            // list stay in front and count as newer.
            stacks_.emplace_back(stack);
            stack->items.resize(n);
        } catch (const std::bad_alloc&) {
            // The stack whose items could not be allocated is not kept.
            if (!stacks_.empty() && stacks_.back().get() == stack)
                stacks_.pop_back();
            else
                delete stack;
            Report(SOURCE_POS, REPORT_ERROR, kReadMessage, static_cast<int>(si));
            return E_OUTOFMEMORY;
        }
        reading = stack;
        itemsRead = 0;
        for (SParamStackFactor& item : stack->items) {
            if (!ReadMasked32(file, &item.type, &crc)) return fail(E_BAD_RECORD);
            switch (item.type) {
                case PARAM_TEXT: {
                    DWORD length = 0;
                    // The length is checked before it is used to size the text, so a damaged value
                    // cannot ask for a huge buffer.
                    if (!ReadMasked32(file, &length, &crc) || length > kMaxSavedText)
                        return fail(E_BAD_RECORD);
                    item.text.resize(length);
                    if (!ReadMasked(file, item.text.data(), length, &crc))
                        return fail(E_BAD_RECORD);
                    break;
                }
                case PARAM_NUMBER:
                case PARAM_VARIABLE:
                case PARAM_STACKED:
                case PARAM_CELL:
                    // A stacked index is not compared with any list here; ValueOf and
                    // ResolveVariablePtr check it when it is used.
                    if (!ReadMasked32(file, &item.value, &crc)) return fail(E_BAD_RECORD);
                    break;
                case PARAM_ENTRY:
                case PARAM_DATA:
                    break;  // their addresses belong to a loaded script: restored as none
                default:
                    // A type that no argument has: its length is unknown, so nothing after it
                    // can be read; the block is damaged.
                    return fail(E_BAD_RECORD);
            }
            ++itemsRead;
        }
        reading = nullptr;
    }
    BYTE trail[2];
    // The check comes after the stacks are in the list, so a wrong CRC fails the call but leaves
    // them all there.
    if (!ReadFileCRC(file, trail, 2, &crc) || crc != 0) return fail(E_BAD_RECORD);
    return S_OK;
}

// ---- CParamCtrl3 ----

CParamCtrl3::~CParamCtrl3() {
    // The list goes back to access_, so the accessor must outlive this object.
    if (stack_ != nullptr) access_->RecycleParamStack(stack_);
}

HRESULT CParamCtrl3::Setup(DWORD n) {
    // Returning the old list first lets ParamSetup reuse it at once. Pointers obtained earlier
    // from GetString or GetVariablePtr may then no longer hold their argument.
    if (stack_ != nullptr) access_->RecycleParamStack(stack_);
    stack_ = nullptr;
    // A larger count would turn negative in the cast to LONG. stack_ is already null here, so the
    // getters report an empty list.
    if (n > 0x7FFFFFFF) return E_INVALIDARG;
    return access_->ParamSetup(&stack_, static_cast<LONG>(n));
}

DWORD CParamCtrl3::GetCount() const {
    return stack_ != nullptr ? stack_->Count() : 0;
}

DWORD CParamCtrl3::GetType(DWORD i) const {
    // 0 is none of the PARAM_ types, so it marks an argument that was not fetched.
    return stack_ != nullptr && i < stack_->Count() ? stack_->items[i].type : 0;
}

DWORD CParamCtrl3::GetValue(DWORD i) const {
    return access_->GetParamValue(i, stack_);
}

const char* CParamCtrl3::GetString(DWORD i) const {
    // Only a PARAM_TEXT item is certain to give a terminated string; other types give a script
    // address or the value word, so the type matters to the caller.
    return static_cast<const char*>(access_->GetParamData(i, stack_));
}

DWORD* CParamCtrl3::GetVariablePtr(DWORD i) const {
    if (stack_ == nullptr || i >= stack_->Count()) return nullptr;
    // For a PARAM_CELL item the pointer leads into stack_ itself and ends with the next Setup or
    // this object.
    return access_->ResolveVariablePtr(0, &stack_->items[i]);
}
