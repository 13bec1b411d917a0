/*
 * Builds the table that turns a command number into the function that runs it. BuildCommandTable
 * starts with all slots empty and fills them by number: first the interpreter's standard commands,
 * then the scene-object commands, then the adventure's own. The result is computed once, at
 * compile time, into a constant array, and the two getters hand out its start and its length,
 * which belong together. Several numbers may share one handler, and the order of the assignments
 * matters only if a number is set twice, when the later one wins.
 */
#include "adventure/command_table.h"

#include <array>

#include "adventure/commands_battle.h"
#include "adventure/commands_bg.h"
#include "adventure/commands_bustup.h"
#include "adventure/commands_choice.h"
#include "adventure/commands_dialog.h"
#include "adventure/commands_fade.h"
#include "adventure/commands_full_anm.h"
#include "adventure/commands_movie_texture.h"
#include "adventure/commands_multi_screen.h"
#include "adventure/commands_object3d.h"
#include "adventure/commands_quiz.h"
#include "adventure/commands_scene.h"
#include "adventure/commands_scene_effect.h"
#include "adventure/commands_screen_effect.h"
#include "adventure/commands_sound.h"
#include "adventure/commands_sound_lib.h"
#include "adventure/commands_sprite.h"
#include "adventure/commands_suspend.h"
#include "adventure/commands_text.h"
#include "adventure/commands_text_attr.h"
#include "adventure/commands_text_break.h"
#include "adventure/commands_transition.h"
#include "adventure/commands_tstse.h"
#include "adventure/commands_value.h"
#include "adventure/commands_window.h"
#include "adventure/place_select_v2.h"
#include "data/script_commands.h"
#include "objects/object_commands.h"

namespace {

// Being evaluated at compile time, this function also checks its own indexes: an assignment past
// SCRIPT_COMMAND_COUNT is not a constant expression and stops the build. Raise that count before
// adding a command with a higher number. The handlers are only stored here, never called.
constexpr std::array<ScriptCommandHandler, SCRIPT_COMMAND_COUNT> BuildCommandTable() {
    // Numbers without a command stay empty: the interpreter ends the program on them.
    std::array<ScriptCommandHandler, SCRIPT_COMMAND_COUNT> t{};

    // The interpreter's standard commands.
    t[0] = ScriptStd_PollAndNext;
    // The loop starts at 2 because number 1 is the adventure's Text command, set further down. It
    // stops at 9, as 10 returns from a call; 11 then shares the same handler again.
    for (DWORD id = 2; id <= 9; ++id) t[id] = ScriptStd_Next;
    t[10] = ScriptStd_Return;
    t[11] = ScriptStd_Next;
    t[12] = ScriptStd_CallWithArgs;
    t[13] = ScriptStd_Jump;
    const ScriptCommandHandler branches[] = {
        ScriptStd_BranchOnRv,          ScriptStd_BranchIfEqual,   ScriptStd_BranchIfNotEqual,
        ScriptStd_BranchIfLess,        ScriptStd_BranchIfGreater, ScriptStd_BranchIfLessEqual,
        ScriptStd_BranchIfGreaterEqual};
    // Fills two banks with the same seven branch handlers, ten numbers apart: i = 0 puts
    // BranchOnRv at 14 and 24, i = 6 puts BranchIfGreaterEqual at 20 and 30. The order of the list
    // decides which number means which comparison, so an entry inserted or moved there changes
    // what existing scripts do.
    for (DWORD i = 0; i < 7; ++i) t[14 + i] = t[24 + i] = branches[i];
    // The numbers 21 and 31 close the seven branches of each bank with a reserved command. They
    // hold a handler, so they are not empty slots on which the program would end.
    t[21] = t[31] = ScriptStd_Reserved;
    t[22] = t[32] = ScriptStd_Switch;
    // This number lies between the two banks, 14 to 22 and 24 to 32, which is why the banks are
    // filled at fixed offsets and not by one running loop.
    t[23] = ScriptStd_Call;
    const ScriptCommandHandler math[] = {
        ScriptStd_Math_Set,         ScriptStd_Math_Add,         ScriptStd_Math_Sub,
        ScriptStd_Math_Mul,         ScriptStd_Math_Div,         ScriptStd_Math_And,
        ScriptStd_Math_Or,          ScriptStd_Math_Xor,         ScriptStd_Math_SetSelected,
        ScriptStd_Math_AddSelected, ScriptStd_Math_SubSelected, ScriptStd_Math_MulSelected,
        ScriptStd_Math_DivSelected, ScriptStd_Math_AndSelected, ScriptStd_Math_OrSelected,
        ScriptStd_Math_XorSelected, ScriptStd_Math_BitSet,      ScriptStd_Math_BitClear,
        ScriptStd_Math_BitTestAll,  ScriptStd_Math_BitTestAny,  ScriptStd_Math_Random};
    // The position in the list gives the number: Set is 33, Add 34 and Random 53. The first eight
    // operations come back as Selected forms eight places later, so Add at 34 has AddSelected at
    // 42. The bound of 21 and the list must change together, and there is no room to grow, since
    // 54 is the next command.
    for (DWORD i = 0; i < 21; ++i) t[33 + i] = math[i];
    t[54] = ScriptStd_SkipNumberAndText;
    t[102] = ScriptStd_Wait;
    t[103] = ScriptStd_EndFrame;
    // These two standard commands lie far from the others, among the adventure's numbers. Like the
    // rest of the standard set they have no entry in kAdvCommandNames.
    t[365] = ScriptStd_JumpIfConditions;
    t[366] = ScriptStd_CallIfConditions;

    // The scene-object commands.
    t[132] = AdvObject::ObjectCreate;
    t[133] = AdvObject::ObjectDelete;
    t[134] = AdvObject::ObjectShow;
    t[135] = AdvObject::ObjectOrigin;
    t[136] = AdvObject::ObjectOriginOffset;
    t[137] = AdvObject::ObjectMove;
    t[138] = AdvObject::ObjectScale;
    t[139] = AdvObject::ObjectRotate;
    t[140] = AdvObject::ObjectOpacity;
    t[141] = AdvObject::ObjectColor;
    t[142] = AdvObject::ObjectBlend;
    t[143] = AdvObject::ObjectImage;
    t[144] = AdvObject::ObjectPattern;
    t[145] = AdvObject::ObjectImageLoadWait;
    // The numbering jumps from 145 to 148: 146 belongs to the adventure and is set with the
    // stand-ups below, and 147 is left empty.
    t[148] = AdvObject::ObjectMotionMove;
    t[149] = AdvObject::ObjectMotionFade;
    t[150] = AdvObject::ObjectMoveWait;
    t[380] = AdvObject::ObjectDrawMode;
    t[381] = AdvObject::ObjectMotionTransform;
    t[407] = AdvObject::ObjectMosaicClear;

    // Scene title, scene value, configuration, the save questions, replay, restore points and
    // clear flags.
    t[55] = AdvPart::SetSceneTitle;
    t[56] = AdvPart::PushSceneTitle;
    t[57] = AdvPart::PopSceneTitle;
    t[58] = AdvPart::ClearSceneTitleStack;
    t[59] = AdvPart::SetSceneValue;
    t[107] = AdvPart::GetConfig;
    t[166] = AdvPart::StaffRoll;
    t[167] = AdvPart::ClearSavePrompt;
    t[168] = AdvPart::UnlockScene;
    t[169] = AdvPart::EndReplay;
    t[170] = AdvPart::IsReplay;
    t[171] = AdvPart::EndAdventure;
    t[293] = AdvPart::SaveScreen;
    t[313] = AdvPart::SetRestorePoint;
    t[317] = AdvPart::SetClearFlag;

    // Sound.
    t[85] = AdvPart::BgmPlay;
    t[86] = AdvPart::BgmStop;
    t[87] = AdvPart::BgmChange;
    t[88] = AdvPart::BgmVolume;
    t[89] = AdvPart::SePlay;
    t[90] = AdvPart::SeStop;
    t[91] = AdvPart::SeVolume;
    t[92] = AdvPart::VoicePlay;
    t[93] = AdvPart::VoiceStopAll;
    t[94] = AdvPart::SoundPush;
    t[95] = AdvPart::SoundPop;
    t[96] = AdvPart::SoundStackClear;
    t[105] = AdvPart::SeWait;
    t[106] = AdvPart::VoiceWait;
    t[286] = AdvPart::BgmPlayOnce;
    t[403] = AdvPart::BgvPlay;
    t[404] = AdvPart::BgvStop;
    t[405] = AdvPart::BgvChange;
    t[406] = AdvPart::BgvVolume;

    // Choices.
    t[100] = AdvPart::Select;
    t[101] = AdvPart::SelectIf;
    // One handler serves all three numbers, though the name list tells them apart as
    // SelectReservedA, B and C.
    t[114] = t[121] = t[122] = AdvPart::SelectReserved;

    // Text.
    t[1] = t[60] = AdvPart::Text;

    // The message window.
    t[61] = AdvPart::TextWindowOpen;
    t[62] = AdvPart::TextWindowClose;
    t[63] = AdvPart::TextWindowShow;
    t[64] = AdvPart::TextWindowAnimWait;
    t[65] = AdvPart::TextWindowAnimFinish;
    t[66] = AdvPart::SystemTrayVisible;
    t[72] = AdvPart::TextOutput;
    t[73] = AdvPart::TextMode;
    t[74] = AdvPart::TextReservedA;
    t[75] = AdvPart::TextReservedB;
    t[76] = AdvPart::TextReservedC;
    t[77] = AdvPart::TextWindowSkin;
    t[78] = AdvPart::TextWindowPos;
    t[340] = AdvPart::TextWindowCloseIf;

    // Text attributes.
    t[67] = AdvPart::Ruby;
    t[68] = AdvPart::RubyDelete;
    t[69] = AdvPart::FontStyle;
    t[70] = AdvPart::FontFace;
    t[71] = AdvPart::SelaFont;
    t[84] = AdvPart::TextCharacter;

    // Page lines, waits, breaks and clears.
    t[79] = AdvPart::TextNewLine;
    t[80] = AdvPart::TextClickWait;
    t[81] = AdvPart::TextClickWaitB;
    t[82] = AdvPart::TextPageBreak;
    t[83] = AdvPart::TextClear;

    // Backgrounds and stand-ups.
    t[97] = AdvPart::Bg;
    t[98] = AdvPart::BgImage;
    t[99] = AdvPart::BgColor;
    // In spite of its name this one comes from AdvPart, not from the scene-object library, which
    // matches its false flag in the name list.
    t[146] = AdvPart::ObjectBustupMode;
    t[151] = AdvPart::Bustup;
    t[152] = AdvPart::BustupClear;
    t[153] = AdvPart::BustupSceneMode;

    // Screen effects.
    t[108] = AdvPart::Vibrate;
    t[109] = AdvPart::VibrateEx;
    t[110] = AdvPart::VibrateStop;
    t[111] = AdvPart::FlashQuick;
    t[112] = AdvPart::Flash;
    t[113] = AdvPart::Surprise;
    t[115] = AdvPart::Shake;
    t[116] = AdvPart::ShakeEx;
    t[117] = AdvPart::ShakeStop;
    t[118] = AdvPart::FocusLinePreset;
    t[119] = AdvPart::FocusLine;
    t[120] = AdvPart::FocusLineStop;
    t[123] = AdvPart::EffectSlotEnd;
    t[268] = AdvPart::SmoothPreset;
    t[269] = AdvPart::Smooth;
    t[270] = AdvPart::SmoothChange;
    t[271] = AdvPart::SmoothOff;

    // Scene effects.
    t[342] = AdvPart::PentagramEffect;
    t[343] = AdvPart::WeatherWait;
    t[344] = AdvPart::WeatherEnd;
    t[345] = AdvPart::WeatherStart;
    t[346] = AdvPart::TrailEffect;
    t[347] = AdvPart::CoverEffect;
    t[348] = AdvPart::CoverEffectStop;
    t[349] = AdvPart::AnimeEffectStart;
    t[350] = AdvPart::AnimeEffectWait;
    t[351] = AdvPart::AnimeEffectPlay;
    t[352] = AdvPart::AnimeEffectWaitEnd;
    t[353] = AdvPart::AnimeEffectEnd;
    t[355] = AdvPart::LightBallStart;
    t[356] = AdvPart::LightBallEnd;
    t[357] = AdvPart::EffectStop;
    t[358] = AdvPart::WaveStart;
    t[359] = AdvPart::WaveEnd;
    t[360] = AdvPart::RasterStart;
    t[361] = AdvPart::RasterEnd;
    t[362] = AdvPart::LeafEffect;
    t[363] = AdvPart::BasinEffect;
    t[364] = AdvPart::EffectRelease;
    t[354] = AdvPart::FullAnimation;
    t[370] = AdvPart::ScrollEffect;
    // The 3D object.
    t[154] = AdvPart::Object3DCreate;
    t[155] = AdvPart::Object3DWaitLoad;
    t[156] = AdvPart::Object3DShow;
    t[157] = AdvPart::Object3DDelete;
    t[158] = AdvPart::Object3DCameraPosition;
    t[159] = AdvPart::Object3DCameraTarget;
    t[160] = AdvPart::Object3DCameraFov;
    t[161] = AdvPart::Object3DSubAnimStart;
    t[162] = AdvPart::Object3DSubAnimWait;
    // Both numbers do the same thing, but FindAdvCommandName still gives each a name of its own,
    // Object3DNoOp1 and Object3DNoOp2.
    t[163] = t[164] = AdvPart::Object3DNoOp;
    t[165] = AdvPart::Object3DSubAnimStop;

    // The multi-screen cross-fade.
    t[398] = t[399] = AdvPart::MultiScreenSwap;
    t[400] = AdvPart::MultiScreenCrossFade;
    t[401] = AdvPart::MultiScreenWait;

    // The suspend example and the held script.
    t[334] = AdvPart::SuspendAdventureExample;
    t[335] = AdvPart::HoldScript;

    // Sounds held by script variables.
    t[374] = AdvPart::TSTSELoad;
    t[375] = AdvPart::TSTSEReserved;
    t[376] = AdvPart::TSTSEPlay;
    t[377] = AdvPart::TSTSEStop;
    t[378] = AdvPart::TSTSEWait;
    t[379] = AdvPart::TSTSEStopAll;

    // The sound library.
    t[382] = AdvPart::SoundLibPlay;
    t[383] = AdvPart::SoundLibFadeOut;
    t[384] = AdvPart::SoundLibWait;
    t[385] = AdvPart::SoundLibVolume;

    // Fades, script values and extra CGs.
    t[336] = AdvPart::FadeIn;
    t[337] = AdvPart::FadeOut;
    // Here the two numbers share the name as well as the handler, so looking up FadeStop by name
    // gives 338 and never 373.
    t[338] = t[373] = AdvPart::FadeStop;
    t[339] = AdvPart::VarFill;
    t[367] = AdvPart::SaveValueSet;
    t[368] = AdvPart::SaveValueGet;
    t[369] = AdvPart::RegExtraCG;
    t[371] = AdvPart::FadeInFront;
    t[372] = AdvPart::FadeOutFront;

    // Transitions and scene fade-outs.
    t[124] = AdvPart::Transition;
    t[125] = AdvPart::TransitionWait;
    t[126] = AdvPart::FadeOutBlack;
    t[128] = AdvPart::FadeOutWhite;
    t[130] = AdvPart::FadeOutColor;
    // The reserved numbers alternate with the three fade-outs at 126, 128 and 130, so this group
    // cannot be filled as one range.
    t[127] = t[129] = t[131] = AdvPart::TransitionReserved;

    // Click wait, movie and dialogs.
    t[104] = AdvPart::WaitClick;
    t[172] = AdvPart::PlayMovie;
    t[294] = AdvPart::QueryDialog;
    t[295] = AdvPart::MessageDialog;
    t[306] = AdvPart::MessageDialogFormat;
    t[331] = AdvPart::QueryDialogConfirm;
    // Place selection.
    t[389] = AdvPart::SelectPlace;
    t[402] = AdvPart::SelectPlaceV2;

    // The quiz.
    t[173] = AdvPart::Quiz;
    t[174] = AdvPart::AssortSelect;

    // Sprites and the battle.
    t[341] = AdvPart::BattleStart;
    t[386] = AdvPart::SpriteCreate;
    t[387] = AdvPart::SpriteRelease;
    t[388] = AdvPart::SpriteAddHitRect;
    t[390] = AdvPart::SpriteLoad;
    t[391] = AdvPart::SpriteShow;
    t[408] = AdvPart::SpriteCreateWithHit;
    t[392] = AdvPart::MovieTextureOpen;
    t[393] = AdvPart::MovieTextureIsReady;
    t[394] = AdvPart::MovieTexturePlay;
    t[395] = AdvPart::MovieTextureStop;
    t[396] = AdvPart::MovieTextureWait;
    t[397] = AdvPart::MovieTextureShow;
    t[409] = AdvPart::MovieTextureWaitEnd;

    return t;
}

// The constant initialiser means the table is complete before any code runs, so no other static
// object can see it half filled.
constexpr std::array<ScriptCommandHandler, SCRIPT_COMMAND_COUNT> kCommandTable =
    BuildCommandTable();

}  // namespace

const ScriptCommandHandler* GetCommandTable() {
    // Points at static storage: the caller must not free it, and it stays valid for the whole run.
    // Slots without a command hold null, so an entry has to be tested before it is called.
    return kCommandTable.data();
}

DWORD GetCommandCount() {
    // This is the number of slots, empty ones included, and not the number of commands. A command
    // number is a valid index only while it is below this value.
    return static_cast<DWORD>(kCommandTable.size());
}
