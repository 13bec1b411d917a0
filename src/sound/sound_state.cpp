// The saved form of a sound manager's state: the 'AdvM' chunk around a blob made of the 'AdPr'
// preset section and the 'AdvO' object section, each record an 'OBJC' chunk followed by its
// module entries ('OMod' and 'Modl'). Integers little-endian; every chunk ends with the CRC-16 of
// its bytes stored big-endian.
#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_info.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "platform/kernel/cp932.h"
#include "sound/sound_manager.h"

namespace AdvSound {
namespace {

// A record is a 4-byte tag, six integers (24), the 32-byte name, the module count (4) and the CRC
// (2): 4 + 24 + 32 + 4 + 2 = 66. LoadRecord reads at fixed offsets into this layout, so a change
// of the fields has to be made in SaveRecord, LoadRecord and this number together.
constexpr DWORD kRecordBytes = 66;
constexpr DWORD kRecordFixedBytes = 56;
// The field includes the closing NUL, so at most 31 bytes of a name are saved.
constexpr DWORD kNameBytes = 32;
// Tag, count and CRC: 4 + 4 + 2. The head of the 'AdvM' chunk has the same shape, with the blob's
// length in place of the count.
constexpr DWORD kHeaderBytes = 10;
// Room per module beyond its SaveSize. The 7 is the 'OMod' entry: 4 bytes of tag, 1 of kind, 2 of
// CRC. The 18 has to hold what SaveState writes around the module's own data: tag, slot, order and
// CRC, 14 bytes.
constexpr DWORD kModuleReserve = 18 + 7;
// The kind is stored in one byte, so 101 to 255 can be read from a blob; LoadModules rejects them
// before it asks for a module.
constexpr DWORD kMaxModuleKind = 100;
// The CRC-16 of the four bytes "AdvM": where the blob's CRC starts.
constexpr WORD kBlobCrcSeed = 0x6415;

// Writes the low byte first, so 0x00000102 becomes 02 01 00 00, and takes the four bytes into the
// running CRC.
bool PutU32(BYTE** cursor, DWORD* remaining, DWORD value, WORD* crc) {
    const BYTE b[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                       static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return PackBytes(cursor, remaining, b, 4, crc);
}
// The high byte goes first, so 0x6415 is stored as 64 15. This order is what lets a reader run the
// trail through the same CRC and get 0. The trail itself is not added to a CRC here, hence the
// null.
bool PutCrc(BYTE** cursor, DWORD* remaining, WORD crc) {
    const BYTE b[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
    return PackBytes(cursor, remaining, b, 2, nullptr);
}
// On a short read *value keeps its old content, so the result must be tested before the value is
// used.
bool GetU32(const BYTE** cursor, DWORD* remaining, DWORD* value, WORD* crc) {
    BYTE b[4];
    if (!UnpackBytes(cursor, remaining, b, 4, crc)) return false;
    *value = ReadLE32(b);
    return true;
}
// Reads the two trail bytes through the running CRC.
bool GetCrc(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // The trail bytes are dropped; what counts is crc afterwards, which is 0 when the chunk is
    // intact. The return value tells only that two bytes were there, so the caller still has to
    // compare crc with 0.
    BYTE b[2];
    return UnpackBytes(cursor, remaining, b, 2, crc);
}

bool PutHeader(BYTE** cursor, DWORD* remaining, const char* tag, DWORD count) {
    WORD crc = 0;
    return PackBytes(cursor, remaining, tag, 4, &crc) && PutU32(cursor, remaining, count, &crc) &&
           PutCrc(cursor, remaining, crc);
}

// A section header: tag and count. A short read of the tag,
// count or CRC is 0x80004005; a wrong tag or CRC 0x8007049C.
HRESULT GetHeader(const BYTE** cursor, DWORD* remaining, const char* tag, DWORD* count) {
    WORD crc = 0;
    char got[4];
    if (!UnpackBytes(cursor, remaining, got, 4, &crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!GetU32(cursor, remaining, count, &crc) || !GetCrc(cursor, remaining, &crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (std::memcmp(got, tag, 4) != 0 || crc != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Cuts name to at most max bytes without splitting a double-byte character.
size_t CutName(const std::string& name, size_t max) {
    // With max 31 and sixteen double-byte characters, i reaches 30 after fifteen of them; 30 + 2
    // is over 31, so 30 is returned and the sixteenth is dropped whole. A lead byte at the very
    // end of the name, with no second byte, is left out too.
    size_t i = 0;
    while (i < name.size()) {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(name[i])) ? 2 : 1;
        if (i + step > max || i + step > name.size()) break;
        i += step;
    }
    return i;
}

}  // namespace

// ---- modules ----

HRESULT CSndModule::SaveState(BYTE** cursor, DWORD* remaining) {
    // One CRC runs over the tag, slot, order and the module's own data, so Save has to pass
    // everything it writes through crc for LoadState to accept the entry.
    WORD crc = 0;
    if (!PackBytes(cursor, remaining, "Modl", 4, &crc) || !PutU32(cursor, remaining, slot, &crc) ||
        !PutU32(cursor, remaining, order, &crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = Save(cursor, remaining, &crc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    if (!PutCrc(cursor, remaining, crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Mirror of SaveState. It overwrites slot and order straight from the data, and the CRC can be
// tested only after Load has consumed its part. After a failure the module may therefore hold
// damaged values and has to be discarded, as LoadModules does.
HRESULT CSndModule::LoadState(const BYTE** cursor, DWORD* remaining) {
    WORD crc = 0;
    char tag[4];
    if (!UnpackBytes(cursor, remaining, tag, 4, &crc) || !GetU32(cursor, remaining, &slot, &crc) ||
        !GetU32(cursor, remaining, &order, &crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (std::memcmp(tag, "Modl", 4) != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = Load(cursor, remaining, &crc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    if (!GetCrc(cursor, remaining, &crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// ---- object records ----

bool CSndObject::IsSaveable() const {
    // An object is saved if it loops or is marked to be retained; a one-shot sound is left out of
    // the blob. A single module with flag bit 0 set keeps the whole object out, not just that
    // module.
    if ((flags_ & (kObjLoop | kObjRetain)) == 0) return false;
    for (const auto& [slot, module] : bySlot_)
        if ((module->Flags() & 1) != 0) return false;
    return true;
}

// This is the room that SaveRecord and SaveModules may use together. Two modules with a SaveSize
// of 10 give 66 + 35 + 35 = 136 bytes. BuildStateBlob relies on it to size its buffer, so it must
// not be less than what is written.
DWORD CSndObject::RecordSize() const {
    DWORD size = kRecordBytes;
    for (const auto& [slot, module] : bySlot_) size += module->SaveSize() + kModuleReserve;
    return size;
}

HRESULT CSndObject::SaveRecord(BYTE** cursor, DWORD* remaining) const {
    if (cursor == nullptr || remaining == nullptr || *remaining < kRecordFixedBytes)
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    // A name that does not fit is cut at a character boundary, leaving room for its NUL.
    char name[kNameBytes] = {};
    // The array starts zeroed, so the bytes behind the name are NULs and equal names give equal
    // records.
    std::memcpy(name, name_.data(), CutName(name_, kNameBytes - 1));
    WORD crc = 0;
    // The stored module count promises that many 'OMod' and 'Modl' pairs right behind the record,
    // so SaveModules has to follow with no change to bySlot_ in between.
    bool ok = PackBytes(cursor, remaining, "OBJC", 4, &crc) &&
              PutU32(cursor, remaining, id_, &crc) && PutU32(cursor, remaining, flags_, &crc) &&
              PutU32(cursor, remaining, fileId_, &crc) && PutU32(cursor, remaining, group_, &crc) &&
              PutU32(cursor, remaining, static_cast<DWORD>(volume_), &crc) &&
              PutU32(cursor, remaining, static_cast<DWORD>(pan_), &crc) &&
              PackBytes(cursor, remaining, name, kNameBytes, &crc) &&
              PutU32(cursor, remaining, static_cast<DWORD>(bySlot_.size()), &crc) &&
              PutCrc(cursor, remaining, crc);
    return ok ? S_OK : ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Writes the kind in its own small chunk ahead of the module's state, because the reader must know
// which module to create before it can hand the rest to that module's LoadState. The order is that
// of bySlot_, and the slot number travels inside the 'Modl' entry.
HRESULT CSndObject::SaveModules(BYTE** cursor, DWORD* remaining) const {
    if (manager_ == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    for (const auto& [slot, module] : bySlot_) {
        WORD crc = 0;
        const BYTE kind = module->Kind();
        if (!PackBytes(cursor, remaining, "OMod", 4, &crc) ||
            !PackBytes(cursor, remaining, &kind, 1, &crc) || !PutCrc(cursor, remaining, crc))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        HRESULT hr = module->SaveState(cursor, remaining);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

HRESULT CSndObject::LoadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount) {
    if (cursor == nullptr || remaining == nullptr || moduleCount == nullptr ||
        *remaining < kRecordBytes)
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    // The CRC is taken over all 66 bytes, trail included, so an intact record gives 0. Both tests
    // come before a field is changed or the cursor is moved: a rejected record leaves the object
    // and the read position as they were.
    if (CalcCRC16(*cursor, kRecordBytes, nullptr) != 0 || std::memcmp(*cursor, "OBJC", 4) != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* p = *cursor;
    // The offsets follow SaveRecord: the tag at 0, six integers from 4 to 27, the name from 28 to
    // 59 and the module count at 60.
    auto u32 = [p](DWORD at) { return ReadLE32(p + at); };
    id_ = u32(4);
    flags_ = u32(8);
    fileId_ = u32(12);
    group_ = u32(16);
    volume_ = static_cast<LONG>(u32(20));
    pan_ = static_cast<LONG>(u32(24));
    const char* name = reinterpret_cast<const char*>(p + 28);
    // The length is bounded by the field, so a name without a NUL ends after 32 bytes instead of
    // running into the count.
    name_.assign(name, strnlen(name, kNameBytes));
    *moduleCount = u32(60);
    *cursor += kRecordBytes;
    *remaining -= kRecordBytes;
    return S_OK;
}

// Expects the cursor just behind the record and the count that LoadRecord returned. The count
// itself has no upper limit, but a pass consumes at least the 7 bytes of an 'OMod' entry, so a
// count that is too large ends in a short read. Modules attached before a failure stay on the
// object; the restore methods delete it then.
HRESULT CSndObject::LoadModules(const BYTE** cursor, DWORD* remaining, DWORD count) {
    if (manager_ == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    DetachAllModules();
    for (DWORD i = 0; i < count; ++i) {
        WORD crc = 0;
        char tag[4];
        BYTE kind = 0;
        if (!UnpackBytes(cursor, remaining, tag, 4, &crc) ||
            !UnpackBytes(cursor, remaining, &kind, 1, &crc) || !GetCrc(cursor, remaining, &crc))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        if (std::memcmp(tag, "OMod", 4) != 0 || kind > kMaxModuleKind || crc != 0)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        CSndModule* module = manager_->CreateModule(kind);
        if (module == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        // LoadState must come before AttachModule, since it fills in the slot under which the
        // module is attached. Until that succeeds the module belongs to this loop, which is why
        // both failure paths release it.
        HRESULT hr = module->LoadState(cursor, remaining);
        if (FAILED(hr)) {
            ReleaseModule(module);
            return ReportDXError(SOURCE_POS, hr);
        }
        if (AttachModule(module->slot, module) == nullptr) {
            ReleaseModule(module);
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return S_OK;
}

// ---- manager ----

HRESULT CSndManager::BuildStateBlob(ByteBuffer* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // A manager that is not initialized has no live objects to describe; its state is the blob it
    // holds, handed out unchanged and possibly empty.
    if (!IsInitialized()) {
        *out = heldState_;
        return S_OK;
    }
    // The work is done in two passes: the first picks the objects and adds up the size, the second
    // writes. Keeping the choice in a list makes the count in the 'AdvO' header agree with the
    // records that follow. Presets are written without such a choice.
    std::vector<const CSndObject*> saved;
    DWORD size = 2 * kHeaderBytes;
    for (const auto& [number, set] : presets_) size += set->RecordSize();
    for (const CSndObject* object : objects_)
        if (object->IsSaveable()) {
            saved.push_back(object);
            size += object->RecordSize();
        }
    // The buffer is not shortened to what was written, so reserve that the modules leave unused
    // stays as zero bytes at the end. The restore reads by counts and does not look at what
    // remains.
    out->assign(size, 0);
    BYTE* cursor = out->data();
    DWORD remaining = size;
    if (!PutHeader(&cursor, &remaining, "AdPr", static_cast<DWORD>(presets_.size())))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    for (const auto& [number, set] : presets_) {
        HRESULT hr = set->SaveRecord(&cursor, &remaining);
        if (SUCCEEDED(hr)) hr = set->SaveModules(&cursor, &remaining);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    if (!PutHeader(&cursor, &remaining, "AdvO", static_cast<DWORD>(saved.size())))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    for (const CSndObject* object : saved) {
        HRESULT hr = object->SaveRecord(&cursor, &remaining);
        if (SUCCEEDED(hr)) hr = object->SaveModules(&cursor, &remaining);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

// Gives an uninitialized manager a valid state with nothing in it: two headers with a count of 0,
// 20 bytes in all. The buffer has exactly that size, so the results of PutHeader are not tested.
// An initialized manager is refused, because its state is its live objects.
HRESULT CSndManager::HoldEmptyState() {
    if (IsInitialized()) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    heldState_.assign(2 * kHeaderBytes, 0);
    BYTE* cursor = heldState_.data();
    DWORD remaining = 2 * kHeaderBytes;
    PutHeader(&cursor, &remaining, "AdPr", 0);
    PutHeader(&cursor, &remaining, "AdvO", 0);
    return S_OK;
}

HRESULT CSndManager::RestoreFromBlob(const ByteBuffer* blob, MergeFn merge, void* ctx) {
    if (blob == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    cursor_ = kNoCursor;
    // Without initialization the blob is just kept, unparsed and without calling merge; a damaged
    // one is noticed when it is restored into an initialized manager.
    if (!IsInitialized()) {
        heldState_ = *blob;
        return S_OK;
    }
    if (blob->size() < kHeaderBytes)
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* cursor = blob->data();
    DWORD remaining = static_cast<DWORD>(blob->size());
    // The sections have no index, so they must be read in the order in which they were written:
    // RestorePresets leaves the cursor at the 'AdvO' header. There is no rollback: if the objects
    // fail, the presets already restored stay.
    HRESULT hr = RestorePresets(&cursor, &remaining, merge, ctx);
    if (SUCCEEDED(hr)) hr = RestoreObjects(&cursor, &remaining, merge, ctx);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// Without merge the old presets go first and the blob replaces them. With merge, a saved preset is
// offered together with the live one of the same id, or null if there is none. The answer decides:
// the saved pointer replaces the live preset, the live pointer keeps it, and anything else drops
// both. Live presets that the blob did not settle are offered afterwards with null as the saved
// one.
HRESULT CSndManager::RestorePresets(const BYTE** cursor, DWORD* remaining, MergeFn merge,
                                    void* ctx) {
    DWORD count = 0;
    HRESULT hr = GetHeader(cursor, remaining, "AdPr", &count);
    if (FAILED(hr)) return hr;
    if (merge == nullptr) {
        DeleteAllPresets();
    } else {
        for (auto& [number, set] : presets_) set->restoreMark = 0;
    }
    for (DWORD i = 0; i < count; ++i) {
        auto* set = new (std::nothrow) CPresetModuleSet;
        if (set == nullptr)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        DWORD modules = 0;
        hr = set->LoadRecord(cursor, remaining, &modules);
        if (SUCCEEDED(hr)) {
            // LoadModules needs a manager to create modules, so one is lent for this call and
            // taken back before the set is added or deleted.
            set->manager_ = this;
            hr = set->LoadModules(cursor, remaining, modules);
            set->manager_ = nullptr;
        }
        if (FAILED(hr)) {
            delete set;
            return ReportDXError(SOURCE_POS, hr);
        }
        CPresetModuleSet* live = FindPreset(set->GetId());
        CPresetModuleSet* survivor = nullptr;
        if (merge == nullptr) {
            // The old presets are gone by now, so a match here means that the blob holds the same
            // id twice.
            if (live != nullptr) {
                delete set;
                return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
            }
            AddPreset(set);
            survivor = set;
        } else {
            void* answer = merge(this, 0, live, set, ctx);
            if (answer == set) {
                // The live preset has to leave before the saved one is added, as both have the
                // same id.
                if (live != nullptr) DeletePreset(live->GetId());
                AddPreset(set);
                survivor = set;
            } else {
                delete set;
                if (answer != nullptr && answer == live) {
                    survivor = live;
                } else if (live != nullptr) {
                    DeletePreset(live->GetId());
                }
            }
        }
        // The mark keeps the second pass from offering this preset to merge again.
        if (survivor != nullptr) survivor->restoreMark |= 1;
    }
    if (merge != nullptr) {
        for (auto it = presets_.begin(); it != presets_.end();) {
            CPresetModuleSet* set = it->second;
            // Here only the same pointer as an answer keeps the preset. It is erased through the
            // iterator, which gives the next valid position; the marks of those that stay are
            // cleared for the next restore.
            if ((set->restoreMark & 1) == 0 && merge(this, 0, set, nullptr, ctx) != set) {
                delete set;
                it = presets_.erase(it);
                continue;
            }
            set->restoreMark = 0;
            ++it;
        }
    }
    return S_OK;
}

// Follows RestorePresets, with 1 instead of 0 as the kind passed to merge. The differences are
// that an object keeps its manager once loaded, that AddObject can fail, and that the tasks of the
// objects are suspended at the end.
HRESULT CSndManager::RestoreObjects(const BYTE** cursor, DWORD* remaining, MergeFn merge,
                                    void* ctx) {
    DWORD count = 0;
    HRESULT hr = GetHeader(cursor, remaining, "AdvO", &count);
    if (FAILED(hr)) return hr;
    if (merge == nullptr) {
        ReleaseAllObjects();
    } else {
        for (CSndObject* object : objects_) object->restoreMark = 0;
    }
    for (DWORD i = 0; i < count; ++i) {
        auto* object = new (std::nothrow) CSndObject;
        if (object == nullptr)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        DWORD modules = 0;
        hr = object->LoadRecord(cursor, remaining, &modules);
        if (SUCCEEDED(hr)) {
            object->manager_ = this;
            hr = object->LoadModules(cursor, remaining, modules);
        }
        if (FAILED(hr)) {
            object->manager_ = nullptr;
            delete object;
            return ReportDXError(SOURCE_POS, hr);
        }
        CSndObject* live = FindObject(object->GetId());
        CSndObject* survivor = nullptr;
        // Without merge the answer is preset to the loaded object, so both cases share the code
        // that adds it.
        void* answer = object;
        if (merge == nullptr) {
            if (live != nullptr) {
                // The manager is cleared before an object that was not added is deleted; the other
                // delete paths in this loop do the same.
                object->manager_ = nullptr;
                delete object;
                return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
            }
        } else {
            answer = merge(this, 1, live, object, ctx);
        }
        if (answer == object) {
            if (live != nullptr) ReleaseObject(live);
            hr = AddObject(object);
            if (FAILED(hr)) {
                object->manager_ = nullptr;
                delete object;
                return ReportDXError(SOURCE_POS, hr);
            }
            survivor = object;
        } else {
            object->manager_ = nullptr;
            delete object;
            if (answer != nullptr && answer == live)
                survivor = live;
            else if (live != nullptr)
                ReleaseObject(live);
        }
        if (survivor != nullptr) survivor->restoreMark |= 1;
    }
    if (merge != nullptr) {
        // ReleaseObject may change objects_, so the pass runs over a copy of the list.
        const std::vector<CSndObject*> objects = objects_;
        for (CSndObject* object : objects) {
            if ((object->restoreMark & 1) == 0 && merge(this, 1, object, nullptr, ctx) != object)
                ReleaseObject(object);
        }
    }
    // This covers live objects that survived the merge as well as loaded ones. Their tasks stay
    // suspended until ResumeAll is called, so a restore has to be followed by it for the moves to
    // go on.
    for (CSndObject* object : objects_) {
        object->restoreMark = 0;
        if (object->task_ != nullptr) object->task_->SuspendMove();
    }
    cursor_ = kNoCursor;
    return S_OK;
}

// Second half of a restore: restarts the objects and then lets their tasks move again. It works on
// a copy of the list, and the first failure ends it, leaving the later objects suspended.
HRESULT CSndManager::ResumeAll() {
    cursor_ = kNoCursor;
    const std::vector<CSndObject*> objects = objects_;
    for (CSndObject* object : objects) {
        HRESULT hr = object->Restart();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        if (object->task_ != nullptr) object->task_->ResumeMove();
    }
    return S_OK;
}

HRESULT CSndManager::CopyState(CSndManager* source, MergeFn merge, void* ctx) {
    if (source == nullptr || source == this)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Exactly one direction is possible per pair. An initialized manager takes the held blob of an
    // uninitialized one, with or without merge; an uninitialized one takes a snapshot of the
    // source, live or held. Two initialized managers are refused.
    if (IsInitialized()) {
        if (source->IsInitialized())
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return RestoreFromBlob(&source->heldState_, merge, ctx);
    }
    // Nothing is live on this side, so there is nothing to merge with.
    if (merge != nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // The snapshot is built aside and moved in at the end, so a failure leaves the held state
    // untouched.
    ByteBuffer blob;
    HRESULT hr = source->BuildStateBlob(&blob);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    heldState_ = std::move(blob);
    return S_OK;
}

// Layout in the file: tag and length (8), their CRC (2), the blob, the blob's CRC (2). The 20-byte
// empty state thus takes 32 bytes. The blob is complete before the first write, so a state that
// cannot be built writes nothing.
HRESULT CSndManager::SaveState(HANDLE file) {
    ByteBuffer blob;
    HRESULT hr = BuildStateBlob(&blob);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    CRWFile out;
    hr = out.Attach(file);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    BYTE head[8] = {'A', 'd', 'v', 'M'};
    BYTE* cursor = head + 4;
    DWORD room = 4;
    PutU32(&cursor, &room, static_cast<DWORD>(blob.size()), nullptr);
    const WORD headCrc = CalcCRC16(head, 8, nullptr);
    // The blob's CRC continues from the tag, as if "AdvM" stood right before the blob. An empty
    // blob therefore stores the seed itself, 64 15, and LoadState must start from the same seed.
    WORD blobCrc = kBlobCrcSeed;
    if (!blob.empty()) CalcCRC16(blob.data(), static_cast<DWORD>(blob.size()), &blobCrc);
    const BYTE headTrail[2] = {static_cast<BYTE>(headCrc >> 8), static_cast<BYTE>(headCrc)};
    const BYTE blobTrail[2] = {static_cast<BYTE>(blobCrc >> 8), static_cast<BYTE>(blobCrc)};
    hr = out.Write(head, 8);
    if (SUCCEEDED(hr)) hr = out.Write(headTrail, 2);
    if (SUCCEEDED(hr) && !blob.empty())
        hr = out.Write(blob.data(), static_cast<DWORD>(blob.size()));
    if (SUCCEEDED(hr)) hr = out.Write(blobTrail, 2);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT CSndManager::LoadState(HANDLE file, MergeFn merge, void* ctx) {
    // The old presets and objects go before anything is read. A failed load does not bring them
    // back, and a merge passed in finds no earlier live ones to compare with.
    DeleteAllPresets();
    ReleaseAllObjects();
    if (!IsInitialized() && merge != nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CRWFile in;
    HRESULT hr = in.Attach(file);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    BYTE head[10];
    hr = in.Read(head, sizeof head);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The CRC runs over the 8 bytes and their trail, so the length is used only after it has been
    // checked.
    if (std::memcmp(head, "AdvM", 4) != 0 || CalcCRC16(head, sizeof head, nullptr) != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD n = ReadLE32(head + 4);
    // The length must fit the rest of the file (with the blob's CRC) before anything is
    // allocated for it.
    ULONGLONG size = 0;
    ULONGLONG position = 0;
    hr = in.GetSize(&size);
    if (SUCCEEDED(hr)) hr = in.GetPosition(&position);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The sum is made in 64 bits because a length of 0xFFFFFFFF plus 2 would wrap to 1 in a DWORD
    // and pass. The first test keeps size - position from going below zero. With 132 bytes in the
    // file, position 10 and length 120, 122 bytes are needed and 122 are left, which fits.
    if (position > size || static_cast<ULONGLONG>(n) + 2 > size - position)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    ByteBuffer blob(n);
    BYTE trail[2];
    WORD crc = kBlobCrcSeed;
    if (n != 0) hr = in.ReadCRC(blob.data(), n, &crc);
    if (SUCCEEDED(hr)) hr = in.ReadCRC(trail, 2, &crc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    if (n == 0) {
        // An empty blob stands for the empty state.
        if (!IsInitialized()) return HoldEmptyState();
        // The presets and objects were removed at the top, so an initialized manager is already
        // empty.
        return S_OK;
    }
    if (!IsInitialized()) {
        heldState_ = std::move(blob);
        return S_OK;
    }
    hr = RestoreFromBlob(&blob, merge, ctx);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

}  // namespace AdvSound
