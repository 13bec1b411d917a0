#include "save/auto_save.h"

#include "core/report.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/surface.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/win_error.h"
#include "save/save_boxes.h"
#include "save/slot_file.h"
#include "save/slot_operations.h"

namespace {

struct AutoSaveRing {
    AutoSaveEntry entries[AUTO_SAVE_SLOTS] = {};
    DWORD next = 0;
};
AutoSaveRing g_ring;

const char* const kSituationNames[AUTO_SAVE_SITUATIONS] = {KQ_CP932("開始位置"), KQ_CP932("選択"),
                                                           KQ_CP932("ミッション")};

// Numbers every used entry by its place among the entries of its situation, newest first.
void Renumber() {
    DWORD counts[AUTO_SAVE_SITUATIONS] = {};
    const DWORD used = GetAutoSaveCount();
    for (DWORD i = 0; i < used; ++i) {
        AutoSaveEntry& e = g_ring.entries[RingPosition(i)];
        if (e.situation < AUTO_SAVE_SITUATIONS) e.number = ++counts[e.situation];
    }
}

}  // namespace

DWORD RingPosition(DWORD i) {
    return (g_ring.next + 2 * AUTO_SAVE_SLOTS - i % AUTO_SAVE_SLOTS - 1) % AUTO_SAVE_SLOTS;
}

HRESULT WriteAutoSave(DWORD situation) {
    if (situation >= AUTO_SAVE_SITUATIONS) {
        LogMsgBox(SOURCE_POS, nullptr, 0, nullptr, "%s",
                  KQ_CP932("dwSituation に範囲外の値を指定しています。"));
        return E_INVALIDARG;
    }
    // The blank pictures an auto save stands for; the slot writer makes its own.
    CSSurface blank[2];
    // Memory that runs out is told as the auto save's failure, before anything is written.
    HRESULT hr = FailingWhenMemoryRunsOut(E_OUTOFMEMORY, [&] {
        HRESULT made = blank[0].Create(&g_Graphics, SLOT_SMALL_THUMB_WIDTH, SLOT_SMALL_THUMB_HEIGHT,
                                       FORMAT_BACKBUFFER);
        if (SUCCEEDED(made))
            made = blank[1].Create(&g_Graphics, SLOT_LARGE_THUMB_WIDTH, SLOT_LARGE_THUMB_HEIGHT,
                                   FORMAT_BACKBUFFER);
        return made;
    });
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SetHeaderCaptionFromScene();
    const DWORD slot = g_ring.next + AUTO_SAVE_FIRST_SLOT;
    hr = SaveToSlotWithRetry(slot);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, "AutoSave : Save failed! : PhisIndex=%u, Situation=%u",
               static_cast<unsigned>(g_ring.next), static_cast<unsigned>(situation));
        return hr;
    }
    // The companions as the slot's record names them.
    const HRESULT companions = SaveCompanions(slot);
    g_ring.entries[g_ring.next] = AutoSaveEntry{slot, situation, 1};
    g_ring.next = (g_ring.next + 1) % AUTO_SAVE_SLOTS;
    Renumber();
    // A restore point that could not be kept with the slot is told, once for a run of one cause.
    TellSavedWithFailures(slot, companions, S_OK, S_OK);
    return S_OK;
}

HRESULT AutoSave(DWORD situation) {
    const HRESULT hr = WriteAutoSave(situation);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        ShowAutoSaveFailure(hr);
    }
    return 0;
}

HRESULT GetAutoSaveEntry(DWORD i, AutoSaveEntry* out) {
    if (i >= AUTO_SAVE_SLOTS || out == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = g_ring.entries[RingPosition(i)];
    return S_OK;
}

DWORD GetAutoSaveCount() {
    DWORD n = 0;
    while (n < AUTO_SAVE_SLOTS && g_ring.entries[RingPosition(n)].slot != 0) ++n;
    return n;
}

void ClearAutoSaveRing() {
    g_ring = AutoSaveRing{};
}

const char* GetAutoSaveSituationName(DWORD situation) {
    return situation < AUTO_SAVE_SITUATIONS ? kSituationNames[situation] : "<invalid>";
}
