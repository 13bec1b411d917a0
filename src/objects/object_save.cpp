// The scene objects' save data: the 'OBJC' record and 'OMod' module blocks of an object, the
// manager's state data ('AdPr' presets, 'AdvO' objects) and its 'AdvM' slot-file section.
// Integers are little-endian; every part ends with its CRC-16 stored high byte first.
#include <cstring>
#include <memory>
#include <new>

#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "objects/object.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace AdvObject {

namespace {

// Twenty-one 4-byte fields, five 2-byte fields and one single byte: 84 + 10 + 1 = 95. A field
// added to PackState or UnpackState changes this number and shifts the name and module count
// behind it.
constexpr DWORD kStateBlockSize = 95;
constexpr DWORD kNameSize = 32;
// Seeds the CRC of the section's data in SaveToFile and LoadFromFile, so the data is checked as if
// the tag stood right before it. With no data the stored CRC is this value itself, bytes 64 15.
constexpr WORD kAdvMTagCrc = 0x6415;  // the CRC-16 of "AdvM"

// Writes integers byte by byte, so the layout depends neither on struct padding nor on the host's
// byte order. It does not know where the buffer ends: the caller must provide room for everything
// it packs.
class Packer {
public:
    explicit Packer(BYTE* out) : p_(out) {}
    void U8(BYTE v) { *p_++ = v; }
    void U16(WORD v) { U8(static_cast<BYTE>(v)), U8(static_cast<BYTE>(v >> 8)); }
    void U32(DWORD v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<BYTE>(v >> (8 * i)));
    }
    // The bits go out unchanged, so -2 becomes FE FF FF FF and Unpacker::I32 turns it back into
    // -2.
    void I32(INT v) { U32(static_cast<DWORD>(v)); }

private:
    BYTE* p_;
};

// The reading half of Packer, with the same lack of a bounds check: the caller proves the length
// first, as ReadRecord does.
class Unpacker {
public:
    explicit Unpacker(const BYTE* in) : p_(in) {}
    BYTE U8() { return *p_++; }
    WORD U16() {
        // The low byte is fetched in its own statement because the operands of | have no fixed
        // order of evaluation and both reads advance p_.
        const WORD lo = U8();
        return static_cast<WORD>(lo | U8() << 8);
    }
    DWORD U32() {
        DWORD v = 0;
        // The cast comes before the shift: a BYTE is promoted to int, and a top byte of 80 or more
        // shifted by 24 would run into the sign bit.
        for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(U8()) << (8 * i);
        return v;
    }
    INT I32() { return static_cast<INT>(U32()); }

private:
    const BYTE* p_;
};

// The order of these calls is the stored format, and UnpackState must read the same fields in the
// same widths. The comma operator runs its operands from left to right, so the sequence is fixed.
void PackState(const ObjectState& s, BYTE* out) {
    Packer p(out);
    p.U32(s.id), p.U32(s.flags), p.I32(s.x), p.I32(s.y), p.I32(s.originX), p.I32(s.originY);
    p.I32(s.originOffsetX), p.I32(s.originOffsetY), p.U32(s.priority), p.I32(s.width),
        p.I32(s.height);
    p.I32(s.clipLeft), p.I32(s.clipTop), p.I32(s.clipRight), p.I32(s.clipBottom);
    p.U32(s.image), p.U32(s.pattern), p.U16(s.slot), p.U32(s.slotPos.page), p.U16(s.slotPos.cellX);
    p.U16(s.slotPos.cellY), p.I32(s.scaleX), p.I32(s.scaleY), p.U16(static_cast<WORD>(s.rotation));
    p.U16(static_cast<WORD>(s.opacity)), p.U8(s.blend), p.U32(s.color);
}

void UnpackState(const BYTE* in, ObjectState* s) {
    Unpacker u(in);
    s->id = u.U32(), s->flags = u.U32(), s->x = u.I32(), s->y = u.I32();
    s->originX = u.I32(), s->originY = u.I32(), s->originOffsetX = u.I32(),
    s->originOffsetY = u.I32();
    s->priority = u.U32(), s->width = u.I32(), s->height = u.I32();
    s->clipLeft = u.I32(), s->clipTop = u.I32(), s->clipRight = u.I32(), s->clipBottom = u.I32();
    s->image = u.U32(), s->pattern = u.U32(), s->slot = u.U16(), s->slotPos.page = u.U32();
    s->slotPos.cellX = u.U16(), s->slotPos.cellY = u.U16(), s->scaleX = u.I32(),
    s->scaleY = u.I32();
    // The trip through SHORT restores the sign that the unsigned read loses: FFFF comes back as
    // -1, not 65535.
    s->rotation = static_cast<SHORT>(u.U16()), s->opacity = static_cast<SHORT>(u.U16());
    s->blend = u.U8(), s->color = u.U32();
}

// The name in 32 bytes, NUL-padded, cut to at most 31 bytes without splitting a double-byte
// character.
void PackName(const std::string& name, BYTE* out) {
    // Clearing the whole field first supplies the padding and the final NUL, since at most 31
    // bytes are copied over it.
    std::memset(out, 0, kNameSize);
    DWORD length = 0;
    while (length < name.size()) {
        // With 30 bytes taken, a double-byte character would reach 32 and is left out, so 30 are
        // stored. A lead byte at the very end of the name, with no second byte, is dropped by the
        // other half of the test below.
        const DWORD width = IsDBCSLeadByte(static_cast<BYTE>(name[length])) ? 2 : 1;
        if (length + width > kNameSize - 1 || length + width > name.size()) break;
        length += width;
    }
    std::memcpy(out, name.data(), length);
}

bool PutBytes(BYTE** cursor, DWORD* remaining, const void* data, DWORD size, WORD* crc) {
    return WriteModuleBytes(cursor, remaining, data, size, crc);
}
// The trail is written with no CRC pointer, so it does not count towards itself. High byte first
// is the order that brings a reader's running CRC to 0 once it has taken in both trail bytes.
bool PutCrc(BYTE** cursor, DWORD* remaining, WORD crc) {
    const BYTE bytes[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
    return WriteModuleBytes(cursor, remaining, bytes, 2, nullptr);
}

// Writes 10 bytes: tag, count and the CRC over those eight. It reports its own failures, so
// WriteState passes the result on without a second report.
HRESULT WriteHeader(BYTE** cursor, DWORD* remaining, const char* tag, DWORD count) {
    WORD crc = 0;
    if (!PutBytes(cursor, remaining, tag, 4, &crc) ||
        !WriteModuleU32(cursor, remaining, count, &crc) || !PutCrc(cursor, remaining, crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// The tag is compared before the CRC, so data of another kind gives the caller's wrongTag code and
// damaged data gives E_BAD_RECORD. *count is filled before the CRC is checked and means nothing
// unless the call succeeds.
HRESULT ReadHeader(const BYTE** cursor, DWORD* remaining, const char* tag, HRESULT wrongTag,
                   DWORD* count) {
    WORD crc = 0;
    char got[4];
    if (!ReadModuleBytes(cursor, remaining, got, 4, &crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (std::memcmp(got, tag, 4) != 0)
        return ReportHResult(wrongTag, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE trail[2];
    if (!ReadModuleU32(cursor, remaining, count, &crc) ||
        !ReadModuleBytes(cursor, remaining, trail, 2, &crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The two trail bytes went through the same CRC as the data they cover, so an intact header
    // leaves exactly 0.
    if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

}  // namespace

// ---- the object's record ----

DWORD CObject::GetSavedSize() {
    // Must agree byte for byte with what WriteRecord and WriteModules produce, because WriteState
    // allocates the sum of these sizes and the writers stop when the space runs out.
    DWORD size = kObjectRecordSize;
    auto* head = modulesById_.GetHead();
    // The list is circular and its head carries no module, so reaching the head again ends the
    // walk. An empty list adds nothing.
    for (auto* n = head->GetNext(); n != head; n = n->GetNext())
        size += kModuleHeaderSize + n->GetValue()->GetSavedSize();
    return size;
}

// Writes tag, state, name, module count and CRC: 4 + 95 + 32 + 4 + 2 = 137 bytes. The modules
// themselves follow through WriteModules, which must be called next.
HRESULT CObject::WriteRecord(BYTE** cursor, DWORD* remaining) {
    WORD crc = 0;
    if (!PutBytes(cursor, remaining, "OBJC", 4, &crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Checked in advance for state and name together, which is why the result of PutBytes for the
    // block is not tested.
    if (*remaining < kStateBlockSize + kNameSize) {
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    BYTE block[kStateBlockSize + kNameSize];
    PackState(state_, block);
    PackName(name_, block + kStateBlockSize);
    PutBytes(cursor, remaining, block, sizeof block, &crc);
    if (!WriteModuleU32(cursor, remaining, modulesById_.Count(), &crc) ||
        !PutCrc(cursor, remaining, crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// Checks the whole record before it changes the object, so a refused record leaves state, name,
// cursor and remaining as they were. The modules are not read here: the caller hands the returned
// count to ReadModules.
HRESULT CObject::ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr ||
        *remaining < kObjectRecordSize) {
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const BYTE* record = *cursor;
    WORD crc = 0;
    // The range includes the record's own CRC trail, so the expected result is 0.
    CalcCRC16(record, kObjectRecordSize, &crc);
    if (crc != 0 || std::memcmp(record, "OBJC", 4) != 0) {
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    UnpackState(record + 4, &state_);
    // The extra byte guarantees a terminator even if all 32 stored bytes are non-zero.
    char name[kNameSize + 1] = {};
    std::memcpy(name, record + 4 + kStateBlockSize, kNameSize);
    name_ = name;
    // The count sits behind tag, state and name: 4 + 95 + 32 = 131.
    if (moduleCount != nullptr) *moduleCount = Unpacker(record + 131).U32();
    *cursor += kObjectRecordSize;
    *remaining -= kObjectRecordSize;
    return 0;
}

// Puts a 7-byte header (tag, type, CRC) before each module's own chunk. The type has to come first
// because ReadModules needs it to create the module that will then parse the chunk.
HRESULT CObject::WriteModules(BYTE** cursor, DWORD* remaining) {
    if (manager_ == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* head = modulesById_.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext()) {
        CModule* module = n->GetValue();
        WORD crc = 0;
        const BYTE type = module->GetType();
        if (!PutBytes(cursor, remaining, "OMod", 4, &crc) ||
            !PutBytes(cursor, remaining, &type, 1, &crc) || !PutCrc(cursor, remaining, crc)) {
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        const HRESULT hr = module->WriteChunk(cursor, remaining);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

HRESULT CObject::ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count) {
    if (manager_ == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The stored modules replace the present ones rather than joining them. If a later block
    // fails, the modules added up to then stay on the object.
    RemoveAllModules();
    for (DWORD i = 0; i < count; ++i) {
        WORD crc = 0;
        char tag[4];
        BYTE type = 0, trail[2];
        if (!ReadModuleBytes(cursor, remaining, tag, 4, &crc)) {
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        if (std::memcmp(tag, "OMod", 4) != 0)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        if (!ReadModuleBytes(cursor, remaining, &type, 1, &crc)) {
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        // Types from this bound up have no place in saved data, so such a block is refused before
        // a module is created for it.
        if (type >= kFirstUnsavedModuleType)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        if (!ReadModuleBytes(cursor, remaining, trail, 2, &crc)) {
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        CModule* module = manager_->CreateModule(type);
        if (module == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        // Until AddModule succeeds the module belongs to this loop, so both failure paths below
        // dispose of it. Afterwards the object keeps it.
        HRESULT hr = module->ReadChunk(cursor, remaining);
        if (hr < 0) {
            module->Dispose();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        if (!AddModule(module->id, module)) {
            module->Dispose();
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return 0;
}

// ---- the manager's state data ----

HRESULT CManager::WriteState(ByteVector* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Without initialization there are no live objects to pack, and the stored bytes are handed
    // out as they are. SaveToFile and CopyState rely on the same split.
    if (!IsInitialized()) {
        *out = savedState_;
        return 0;
    }
    // The first pass measures and counts, the second writes. The counts must be known early
    // because they stand in the headers ahead of the records. With no presets and no saved objects
    // the result is just the two headers.
    DWORD size = 2 * kStateHeaderSize, presetCount = 0, objectCount = 0;
    for (auto* n = presets_.First(); n != presets_.GetHead(); n = n->GetNext()) {
        size += n->GetValue()->GetSavedSize();
        ++presetCount;
    }
    for (auto* n = objects_.GetNext(); n != &objects_; n = n->GetNext()) {
        // The same IsSaved test is repeated in the writing pass. If the two differed, the header's
        // count and the buffer size would no longer match the records.
        if (!n->GetValue()->IsSaved()) continue;
        size += n->GetValue()->GetSavedSize();
        ++objectCount;
    }
    out->assign(size, 0);
    BYTE* cursor = out->data();
    DWORD remaining = size;
    HRESULT hr = WriteHeader(&cursor, &remaining, "AdPr", presetCount);
    if (hr < 0) return hr;
    for (auto* n = presets_.First(); n != presets_.GetHead(); n = n->GetNext()) {
        hr = n->GetValue()->WriteRecord(&cursor, &remaining);
        if (hr >= 0) hr = n->GetValue()->WriteModules(&cursor, &remaining);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = WriteHeader(&cursor, &remaining, "AdvO", objectCount);
    if (hr < 0) return hr;
    for (auto* n = objects_.GetNext(); n != &objects_; n = n->GetNext()) {
        CObject* object = n->GetValue();
        if (!object->IsSaved()) continue;
        hr = object->WriteRecord(&cursor, &remaining);
        if (hr >= 0) hr = object->WriteModules(&cursor, &remaining);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// Rebuilds presets and then objects from the bytes, in the order WriteState wrote them. It is not
// a transaction: a failure midway leaves what was loaded so far in the manager. Restore is not
// called here; RestoreAllObjects does that as a separate step.
HRESULT CManager::ReadState(const ByteVector* in) {
    if (in == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The bytes are kept without being parsed, so damage in them shows up only when an initialized
    // manager reads them.
    if (!IsInitialized()) {
        savedState_ = *in;
        return 0;
    }
    if (in->size() < kStateHeaderSize)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* cursor = in->data();
    DWORD remaining = static_cast<DWORD>(in->size());
    DWORD count = 0;
    HRESULT hr = ReadHeader(&cursor, &remaining, "AdPr", E_BAD_RECORD, &count);
    if (hr < 0) return hr;
    // Done after the first header has passed its checks, so data with a bad start leaves the
    // existing presets and objects alone.
    DestroyAllPresets();
    for (DWORD i = 0; i < count; ++i) {
        std::unique_ptr<CPresetModuleSet> preset(new (std::nothrow) CPresetModuleSet);
        if (!preset) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        DWORD modules = 0;
        hr = preset->ReadRecord(&cursor, &remaining, &modules);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The id comes out of the record, so a duplicate can be detected only after ReadRecord.
        // The unique_ptr then frees the rejected set.
        if (FindPreset(preset->GetId()) != nullptr) {
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        hr = AddPreset(preset.get());
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // From here the manager owns the set, and a failure in its modules must not delete it.
        // Adding comes before ReadModules because that call is refused while the object has no
        // manager.
        CPresetModuleSet* kept = preset.release();
        hr = kept->ReadModules(&cursor, &remaining, modules);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = ReadHeader(&cursor, &remaining, "AdvO", E_FAIL, &count);
    if (hr < 0) return hr;
    DestroyAllObjects();
    for (DWORD i = 0; i < count; ++i) {
        std::unique_ptr<CObject> object(new (std::nothrow) CObject);
        if (!object) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        object->BeginRestore();
        DWORD modules = 0;
        hr = object->ReadRecord(&cursor, &remaining, &modules);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // Ids must be unique among the objects too. As with presets, ownership passes to the
        // manager after the attach and before the modules are read.
        if (FindObject(object->GetId()) != nullptr) {
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        hr = AttachObject(object.get());
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        CObject* kept = object.release();
        hr = kept->ReadModules(&cursor, &remaining, modules);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// Writes tag, size and CRC, then the data and a second CRC: 12 bytes around the data, so 20 bytes
// of state take 32 in the file. The size has its own CRC so that a loader can check it before it
// allocates.
HRESULT CManager::SaveToFile(HANDLE file) {
    ByteVector live;
    const ByteVector* data = &savedState_;
    if (IsInitialized()) {
        const HRESULT hr = WriteState(&live);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        data = &live;
    }
    const DWORD n = static_cast<DWORD>(data->size());
    const BYTE size[4] = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8),
                          static_cast<BYTE>(n >> 16), static_cast<BYTE>(n >> 24)};
    WORD crc = 0;
    // Each later write is skipped once one has failed, so the last error read at the end still
    // belongs to the write that failed.
    bool ok = WriteFileCRC(file, "AdvM", 4, &crc) && WriteFileCRC(file, size, 4, &crc);
    BYTE trail[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
    ok = ok && WriteFileCRC(file, trail, 2, nullptr);
    crc = kAdvMTagCrc;
    // An empty saved state is allowed: the data write is skipped and the seed alone is stored as
    // the second CRC.
    ok = ok && (n == 0 || WriteFileCRC(file, data->data(), n, &crc));
    trail[0] = static_cast<BYTE>(crc >> 8), trail[1] = static_cast<BYTE>(crc);
    ok = ok && WriteFileCRC(file, trail, 2, nullptr);
    if (!ok) return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// The live scene is dropped before anything is read, so a failed load leaves no old objects or
// presets behind. The file must be positioned at the section's tag.
HRESULT CManager::LoadFromFile(HANDLE file) {
    DestroyAllObjects();
    DestroyAllPresets();
    WORD crc = 0;
    char tag[4];
    if (!ReadFileCRC(file, tag, 4, &crc)) {
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (std::memcmp(tag, "AdvM", 4) != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE size[4], trail[2];
    if (!ReadFileCRC(file, size, 4, &crc) || !ReadFileCRC(file, trail, 2, &crc)) {
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD n = ReadLE32(size);
    // The section cannot be longer than what is left of the file: check before allocating.
    const DWORD here = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    // The check below is skipped if either position or size cannot be had. Its sum is taken in 64
    // bits, as n = FFFFFFFF plus the 2 trail bytes would wrap to 1 in 32 bits and pass.
    const DWORD total = GetFileSize(file, nullptr);
    if (here != INVALID_SET_FILE_POINTER && total != INVALID_FILE_SIZE &&
        (here > total || static_cast<uint64_t>(n) + 2 > total - here)) {
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    ByteVector read;
    // A manager that is not initialized reads straight into its saved state and is then finished.
    // An initialized one uses a temporary buffer and parses it with ReadState once the CRC has
    // matched.
    ByteVector& target = IsInitialized() ? read : savedState_;
    target.assign(n, 0);
    crc = kAdvMTagCrc;
    if ((n != 0 && !ReadFileCRC(file, target.data(), n, &crc)) ||
        !ReadFileCRC(file, trail, 2, &crc)) {
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsInitialized()) {
        const HRESULT hr = ReadState(&read);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// Moves state between a live manager and one that merely stores bytes. Two live managers are
// refused; if neither is live, the stored bytes are copied.
HRESULT CManager::CopyState(CManager* other) {
    if (other == nullptr || other == this)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsInitialized() && other->IsInitialized()) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The side that is initialized decides the direction of the work: this one parses the other's
    // bytes, or the other packs its scene into this one's savedState_.
    const HRESULT hr =
        IsInitialized() ? ReadState(&other->savedState_) : other->WriteState(&savedState_);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// Stores a valid state with zero presets and zero objects instead of an empty vector, which
// ReadState would refuse as too short. An initialized manager gets E_NOT_READY without a report.
HRESULT CManager::ClearSavedState() {
    if (IsInitialized()) return E_NOT_READY;
    ByteVector empty(2 * kStateHeaderSize);
    BYTE* cursor = empty.data();
    DWORD remaining = static_cast<DWORD>(empty.size());
    HRESULT hr = WriteHeader(&cursor, &remaining, "AdPr", 0);
    if (hr >= 0) hr = WriteHeader(&cursor, &remaining, "AdvO", 0);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Replaced only after both headers are complete, so a failure keeps the previous bytes.
    savedState_ = std::move(empty);
    return 0;
}

// Stops at the first object that fails; those before it stay restored and those after it are not
// touched.
HRESULT CManager::RestoreAllObjects() {
    for (auto* n = objects_.GetNext(); n != &objects_; n = n->GetNext()) {
        const HRESULT hr = n->GetValue()->Restore();
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

}  // namespace AdvObject
