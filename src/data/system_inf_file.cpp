/*
 * Saves and loads the settings record together with the key table. VisitFields walks the fields in
 * one order for both directions, with a FieldWriter or a FieldReader as its visitor, so the two
 * sides cannot drift apart. WriteSystemInf and ReadSystemInf put the header and checksums around
 * that walk and let the key table handle its own part last. The path versions run them inside
 * ReplaceSaveFile and ReadSaveFile, and SaveSystemInf and LoadSystemInf apply those to the
 * program's own record.
 */
#include "data/system_inf_file.h"

#include <cstring>
#include <string>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "data/save_container.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

constexpr DWORD kTag = MakeSaveTag("SYSM");
// Tells the player that saving is impossible in configuration mode and asks to leave that mode
// properly before ending the game.
const char* const kTextConfigMode = KQ_CP932(
    "現在、構成モードのためセーブできません。\n正しく構成モードを終了させてからゲームを終了してくだ"
    "さい。");

// The type of a field picks the overload and with it the number of bytes in the file, so changing
// a type in the record changes the format, and FieldReader must keep the same widths. A LONG keeps
// its 32 bits: -1 is stored as 0xFFFFFFFF and read back as -1.
struct FieldWriter {
    CSaveWriter& w;
    void operator()(const BYTE& v) { w.U8(v); }
    void operator()(const WORD& v) { w.U16(v); }
    void operator()(const DWORD& v) { w.U32(v); }
    void operator()(const LONG& v) { w.U32(static_cast<DWORD>(v)); }
};

struct FieldReader {
    CSaveReader& r;
    void operator()(BYTE& v) { v = r.U8(); }
    void operator()(WORD& v) { v = r.U16(); }
    void operator()(DWORD& v) { v = r.U32(); }
    void operator()(LONG& v) { v = static_cast<LONG>(r.U32()); }
};

// The fields in file order. Rec is CGameSystemInf or const CGameSystemInf.
template <class Rec, class IO>
void VisitFields(Rec& rec, IO& io, DWORD version) {
    auto& f = rec.Fields();
    auto& b = f.boot;
    io(b.width), io(b.height), io(b.refreshRate);
    for (auto& w : b.deviceIdentifier) io(w);
    io(b.deviceType), io(b.screenFormat), io(b.textureFormat), io(b.textureFilter);
    io(b.hardwareTnL), io(b.vSync), io(b.pixelShader), io(b.vertexShader), io(b.mipMap);
    io(f.windowX), io(f.windowY);
    io(f.cursorShape), io(f.windowMode), io(f.option18);
    io(f.windowOpacity);
    io(f.screenEffects), io(f.heavyEffects), io(f.animationBits), io(f.confirmBits);
    io(f.faceDisplay), io(f.faceEffect);
    io(f.soundSwitches);
    for (auto& v : f.volumes) io(v);
    // The count comes from the record and is not in the file, so writer and reader must agree on
    // it, or everything behind the first array shifts. With 40 characters the voice words take 2 x
    // 4 bytes, the volumes and colors together 6 x 40.
    const int count = rec.GetCharacterCount();
    // The casts serve the writing side, where rec is const; FieldWriter takes const references, so
    // the record stays unchanged.
    auto* voiceOn = const_cast<CGameSystemInf&>(rec).VoiceOnWords();
    auto* volumes = const_cast<CGameSystemInf&>(rec).VoiceVolumes();
    auto* colors = const_cast<CGameSystemInf&>(rec).TextColors();
    for (DWORD i = 0; i < CGameSystemInf::VoiceWordCount(count); ++i) io(voiceOn[i]);
    for (int i = 0; i < count; ++i) io(volumes[i]);
    io(f.duckFadeTime);
    io(f.voiceWaitsFade), io(f.voiceBleep);
    io(f.antiAlias), io(f.textDecoration), io(f.characterColorOn), io(f.simpleTextOnSkip);
    io(f.textSpeed), io(f.autoPageWait), io(f.autoCharWait);
    io(f.skipReleaseOnChoice), io(f.autoReleaseOnChoice), io(f.skipReleaseOnClick);
    io(f.autoReleaseOnClick), io(f.skipUnreadText);
    for (int i = 0; i < count; ++i) io(colors[i]);
    io(f.lastSettingsPage), io(f.saveScreenPosition), io(f.lastSavedSlot);
    io(f.saveComment), io(f.option50), io(f.popupMenuPos), io(f.option52);
    io(f.option53);
    io(f.wheelSensitivity), io(f.wheelOpensHistory), io(f.wheelClosesHistory);
    io(f.wheelAdvanceText);
    io(f.cursorAutoHide);
    io(f.stopWhenInactive), io(f.autoSelectDefault), io(f.option61), io(f.keepDisplayOn);
    io(f.denySuspend), io(f.option64), io(f.useGamePad), io(f.showBootDialog);
    io(f.cgVoiceAutoPlay), io(f.wssDestination), io(f.voiceContinues), io(f.option71);
    io(f.savePreview), io(f.option73), io(f.trayState), io(f.chapterOverwrite);
    io(f.soundOptionWord);
    for (auto& v : f.mapBattleOptions) io(v);
    // When a version 0 file is read, battlePresentation keeps the default that ReadSystemInf set
    // before the walk.
    if (version >= 1) io(f.battlePresentation);
}

// Moving by 0 bytes leaves the file pointer in place and returns the low 32 bits of its offset.
DWORD Position(HANDLE file) {
    return SetFilePointer(file, 0, nullptr, FILE_CURRENT);
}

HRESULT SettingsFileCorrupt() {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
}

}  // namespace

HRESULT WriteSystemInf(HANDLE file, const CGameSystemInf* record, const CKeyAssignInfo* keys,
                       DWORD* bytes, DWORD version) {
    if (record == nullptr || keys == nullptr || version > SYSTEM_INF_VERSION)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (record->GetCharacterCount() < 0)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD start = Position(file);
    CSaveWriter w(file);
    w.Bytes(SAVE_MAGIC, 4);
    w.Bytes(SAVE_PRODUCT_CODE, 6);
    w.U32(kTag);
    w.U32(version);
    w.Crc();
    FieldWriter io{w};
    VisitFields(*record, io, version);
    w.Crc();
    // The writer's result is looked at once for header and fields together, before the key table
    // goes to the same handle behind the second CRC.
    if (w.Result() < 0) return w.Result();
    HRESULT hr = keys->Write(file);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Counted from start, key table included: a chunk from offset 100 to 600 gives 500. On failure
    // *bytes is left alone.
    if (bytes != nullptr) *bytes = Position(file) - start;
    return 0;
}

HRESULT ReadSystemInf(HANDLE file, CGameSystemInf* record, CKeyAssignInfo* keys, DWORD* bytes) {
    if (record == nullptr || keys == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (record->GetCharacterCount() < 0)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD start = Position(file);
    CSaveReader r(file);
    BYTE magic[4], code[6];
    r.Bytes(magic, 4);
    r.Bytes(code, 6);
    const DWORD tag = r.U32();
    const DWORD version = r.U32();
    const bool headerOk = r.Crc();
    // magic and code have no initial value, so comparing them has to wait until a failed read is
    // ruled out.
    if (r.Failed()) return r.Result();
    if (std::memcmp(magic, SAVE_MAGIC, 4) != 0 || std::memcmp(code, SAVE_PRODUCT_CODE, 6) != 0 ||
        tag != kTag || !headerOk)
        return SettingsFileCorrupt();
    // Up to here a bad file leaves record and keys untouched. The reset comes before the version
    // check, so an intact header with version 2 returns an error with the defaults in place.
    record->ResetToDefaults(-1, 0);
    ResetKeyAssign(keys);
    if (version > SYSTEM_INF_VERSION) return SettingsFileCorrupt();
    FieldReader io{r};
    VisitFields(*record, io, version);
    const bool fieldsOk = r.Crc();
    if (r.Failed()) return r.Result();
    // The checksum can be compared only after the fields are stored, so on a mismatch the record
    // already holds the values read, while keys is still at its defaults.
    if (!fieldsOk) return SettingsFileCorrupt();
    HRESULT hr = keys->Read(file);
    if (hr < 0) return hr;
    if (bytes != nullptr) *bytes = Position(file) - start;
    return 0;
}

HRESULT WriteSystemInfFile(const char* path, const CGameSystemInf* record,
                           const CKeyAssignInfo* keys, DWORD* bytes, DWORD version) {
    if (record == nullptr || keys == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return ReplaceSaveFile(
        path, [&](HANDLE file) { return WriteSystemInf(file, record, keys, bytes, version); });
}

HRESULT ReadSystemInfFile(const char* path, CGameSystemInf* record, CKeyAssignInfo* keys,
                          DWORD* bytes) {
    if (record == nullptr || keys == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return ReadSaveFile(path,
                        [&](HANDLE file) { return ReadSystemInf(file, record, keys, bytes); });
}

HRESULT SaveSystemInf() {
    if (IsConfigMode()) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, nullptr, "%s", kTextConfigMode);
        return E_WRONG_STATE;
    }
    // Memory that runs out is a failed write: the file that was there stays whole.
    const HRESULT hr = FailingWhenMemoryRunsOut(E_OUTOFMEMORY, [] {
        // Building the path can run out of memory too, so it belongs inside the guarded lambda.
        const std::string path = GetSystemInfPath();
        return WriteSystemInfFile(path.c_str(), GetGameSystemInf(), GetKeyAssignInfo(), nullptr);
    });
    if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT LoadSystemInf() {
    const std::string path = GetSystemInfPath();
    HRESULT hr = ReadSystemInfFile(path.c_str(), GetGameSystemInf(), GetKeyAssignInfo(), nullptr);
    if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

void InitSystemInf() {
    // The same two resets that ReadSystemInf makes before it reads the fields.
    GetGameSystemInf()->ResetToDefaults(-1, 0);
    ResetKeyAssign(GetKeyAssignInfo());
}
