/*
 * Runs the script's two quiz commands, each in its own way. Quiz checks its arguments, leaves a
 * boot object on the adventure's work and requests a sub-part boot, so the quiz task is made later
 * through CreatePartTask. AssortSelect stays inside the adventure: it loads pictures into a
 * handler, passes their textures to a selection task and polls that task from WaitAssortSelect.
 * The handler is the scenario's command work and owns the pictures, so the selection must let go
 * of them before the handler frees them.
 */
#include "adventure/commands_quiz.h"

#include <new>

#include "adventure/adventure_task.h"
#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/scenario_system.h"
#include "data/script_input.h"
#include "games/assort_select.h"
#include "games/quiz_task.h"
#include "graphics/graphics.h"
#include "graphics/png_texture.h"

namespace AdvPart {

namespace {

constexpr DWORD kAssortMovePriority = 1010;
constexpr DWORD kAssortDrawPriority = 0x170003E8;
constexpr int kAssortImages = 5;
// The detail pictures are uploaded into the fifth texture: the largest picture's edge.
constexpr UINT kAssortDetailEdge = 1024;

HRESULT QuizFailure(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Argument 0 must name a variable (or pass one on): its cell, else null.
DWORD* CharacterCell(const CParamCtrl3* args) {
    if (args == nullptr || args->GetCount() < 1) return nullptr;
    const DWORD type = args->GetType(0);
    // HandleQuiz keeps the returned pointer in the boot object, which is used after the command
    // has returned, so a plain number, having no variable behind it, is refused.
    if (type != PARAM_VARIABLE && type != PARAM_STACKED) return nullptr;
    return args->GetVariablePtr(0);
}

// Also copes with an image that LoadAssortImage left half made: a null video texture is skipped,
// and the link to the system copy is undone before either of the two is released.
void ReleaseAssortImage(SAssortImage* image) {
    if (image->video != nullptr) {
        image->video->DetachSTexture();
        g_Graphics.ReleaseTexture(image->video);
        image->video = nullptr;
    }
    image->system.Release();
}

// Loads member (or, when null, makes an empty picture of the detail's size) into the image.
HRESULT LoadAssortImage(SAssortImage* image, const char* member) {
    HRESULT hr = member != nullptr
                     ? LoadPngToImageSlot(&image->system, kQuizGraphicsArchive, member, true)
                     : image->system.Create(&g_Graphics, kAssortDetailEdge, D3DFMT_A8R8G8B8);
    // The video texture takes its size and format from the system copy, so that copy has to exist
    // first. After a failure the remaining steps are skipped and whatever was made stays in the
    // image for ReleaseAssortImage.
    if (SUCCEEDED(hr))
        hr = g_Graphics.CreateTexture(&image->video, image->system.GetSize(), 1,
                                      image->system.GetFormat(), false,
                                      member != nullptr ? member : "");
    if (SUCCEEDED(hr)) hr = image->video->AttachSTexture(&image->system);
    if (SUCCEEDED(hr)) hr = image->video->UpdateFromSTexture(true);
    return hr;
}

}  // namespace

// Passes on the pointer to the script variable, not the character number in it.
HRESULT TBoot_CQuiz::CreatePartTask(CTaskInfo** task) {
    return CreateQuizTask(task, characterCell, flags);
}

CSelaAssortSelectHandler::CSelaAssortSelectHandler()
    : images(std::make_unique<SAssortImage[]>(kAssortImages)) {}

CSelaAssortSelectHandler::~CSelaAssortSelectHandler() {
    // The selection lets go of the pictures at once; its task goes at the end of the frame.
    CTWork_AssortSelect* selection = nullptr;
    if (assortTask != nullptr &&
        SUCCEEDED(CastTaskWorkIfAny<CTWork_AssortSelect>(assortTask, &selection)) &&
        selection != nullptr) {
        // The task outlives this destructor until the end of the frame, so its texture pointers
        // are cleared before the loop below frees the textures they point to.
        selection->ReleasePictures();
        for (CTexture*& t : selection->external) t = nullptr;
    }
    if (assortTask != nullptr) EndTask(assortTask);
    assortTask = nullptr;
    for (int i = 0; i < kAssortImages; ++i) ReleaseAssortImage(&images[i]);
}

HRESULT LoadPngToImageSlot(CSTexture* target, const char* archive, const char* member,
                           bool create) {
    // The reader is closed on every path, including a failed open or decode.
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, archive, member, nullptr);
    if (SUCCEEDED(hr))
        hr = LoadPngToSTexture(target, nullptr, reader.GetHandle(), member, D3DFMT_UNKNOWN, create,
                               nullptr, nullptr);
    reader.Close();
    return hr;
}

HRESULT HandleQuiz(CTaskInfo* /*task*/, CParamCtrl3* args, DWORD /*entryValue*/,
                   CTWork_Adventure* adv) {
    // All checks come before the first write, so a refused call leaves "rv" and the adventure
    // unchanged. The cell is unsigned: 0 to 6 pass, and a -1 stored there reads as 0xFFFFFFFF and
    // is refused.
    DWORD* rv = GetScenarioVariable("rv");
    DWORD* cell = CharacterCell(args);
    if (rv == nullptr || cell == nullptr || *cell > kQuizCharacterLimit)
        return QuizFailure(E_INVALIDARG);
    TBoot_CQuiz* boot = new (std::nothrow) TBoot_CQuiz;
    if (boot == nullptr) return QuizFailure(E_OUTOFMEMORY);
    *rv = 0xFFFFFFFFu;
    // Arguments 1 to 6 then become bits 0 to 5: with (character, 1, 0, 1) bits 0 and 2 are set and
    // flags is 5.
    boot->characterCell = cell;
    // The flags may be variables or numbers; missing ones are 0.
    for (DWORD i = 0; i < 6; ++i)
        if (i + 1 < args->GetCount() && args->GetValue(i + 1) != 0) boot->flags |= 1u << i;
    delete adv->bootObject;
    adv->bootObject = boot;
    RequestSubPartBoot(adv);
    return S_OK;
}

HRESULT HandleAssortSelect(CTaskInfo* scenarioTask) {
    CTWork_Scenario* script = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Scenario>(scenarioTask, &script);
    if (FAILED(hr)) return QuizFailure(hr);
    auto* handler = new (std::nothrow) CSelaAssortSelectHandler;
    if (handler == nullptr || handler->images == nullptr) {
        delete handler;
        return QuizFailure(E_OUTOFMEMORY);
    }
    // A name that stays empty after the loop makes LoadAssortImage create a blank picture instead
    // of reading a member.
    std::string names[kAssortImages] = {"AssortSelectBg.png"};
    for (int i = 0; i < kAssortOptionCount; ++i)
        names[1 + i] = std::string(kAssortOptionNames[i]) + "Assort.png";
    CTexture* textures[kAssortImages] = {};
    for (int i = 0; i < kAssortImages; ++i) {
        hr = LoadAssortImage(&handler->images[i], names[i].empty() ? nullptr : names[i].c_str());
        if (FAILED(hr)) break;
        textures[i] = handler->images[i].video;
    }
    // Without all five pictures the screen loads its own from the archive.
    if (FAILED(hr)) {
        QuizFailure(hr);
        for (CTexture*& t : textures) t = nullptr;
    }
    // A failed picture is not fatal: the selection is still created, with null textures, and the
    // pictures that did load stay in the handler until it is destroyed.
    hr = CreateAssortSelectTask(&handler->assortTask, scenarioTask, kAssortMovePriority,
                                kAssortDrawPriority, textures);
    if (FAILED(hr)) {
        // The scenario does not hold the handler yet, so it is deleted here, and its destructor
        // frees the pictures.
        delete handler;
        return QuizFailure(hr);
    }
    script->SetCommandWork(handler);
    return S_OK;
}

HRESULT WaitAssortSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    auto* handler = dynamic_cast<CSelaAssortSelectHandler*>(work->GetCommandWork());
    if (handler == nullptr) return QuizFailure(E_UNEXPECTED);
    const INT result = GetAssortSelectResult(handler->assortTask);
    if (result == -2) return QuizFailure(E_UNEXPECTED);  // the selection is gone
    // Any other negative result means that no option has been chosen yet; the step stays and asks
    // again.
    if (result < 0) return S_OK;
    // Forgotten before the script moves on, so that the handler's destructor skips the finished
    // selection and only frees the pictures.
    handler->assortTask = nullptr;
    // Options count from 0 in the task and from 1 in the script: result 2 is written as 3.
    if (DWORD* rv = GetScenarioVariable("rv")) *rv = static_cast<DWORD>(result + 1);
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return QuizFailure(hr);
    return S_OK;
}

HRESULT Quiz(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunPartBootCommand(task, work, continueNow, HandleQuiz);
}

HRESULT AssortSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    const HRESULT hr = HandleAssortSelect(task);
    if (FAILED(hr)) return hr;
    // Set only after the handler is in place, because WaitAssortSelect fails without one.
    work->SetCommandStep(&WaitAssortSelect, nullptr);
    *continueNow = 0;
    return S_OK;
}

}  // namespace AdvPart
