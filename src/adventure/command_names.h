// The names of the script commands of the game's 410-slot table that belong to the adventure part
// and the scene objects, by command number. The interpreter's standard commands (0, 2-54, 102,
// 103, 365, 366) have no entry here: the assembler writes them with statements of their own.
// Two numbers may carry one name (1 and 60, 338 and 373): they run one handler.
//
// Header only, so that the script assembler knows the same names as the runtime.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/kernel/win_types.h"

// Ties command numbers to the names scripts use, and looks them up in both directions.
// FindAdvCommandName goes from number to name and FindAdvCommandId from name to number; both walk
// the same constant list, share no other state and, being constexpr, can also run while compiling.
// The handlers live in a separate table in command_table.cpp, and the two are joined by nothing
// but the number, so a new or renumbered command has to be changed in both places. Names returned
// are string literals and stay valid for the whole run.
struct AdvCommandName {
    WORD id;
    const char* name;
    bool object;  // an object command: the objects library holds its handler
};

// The entries are grouped by subject, not sorted by number: 340 stands between 78 and 67, and 84
// comes before 79. Lookups therefore scan and must not be turned into a binary search or an index
// by position. A number should appear once, since a second entry for it would never be found by
// number. The last field follows where the handler lives, not how the name begins: 146,
// ObjectBustupMode, carries false because its handler is in AdvPart, while 132, ObjectCreate,
// carries true. Names need not match handler names either: 79 is written "n" but runs TextNewLine.
inline constexpr AdvCommandName kAdvCommandNames[] = {
    // text
    {1, "Text", false},
    {60, "Text", false},
    {61, "TextWindowOpen", false},
    {62, "TextWindowClose", false},
    {63, "TextWindowShow", false},
    {64, "TextWindowAnimWait", false},
    {65, "TextWindowAnimFinish", false},
    {66, "SystemTrayVisible", false},
    {72, "TextOutput", false},
    {73, "TextMode", false},
    {74, "TextReservedA", false},
    {75, "TextReservedB", false},
    {76, "TextReservedC", false},
    {77, "TextWindowSkin", false},
    {78, "TextWindowPos", false},
    {340, "TextWindowCloseIf", false},
    {67, "Ruby", false},
    {68, "RubyDelete", false},
    {69, "FontStyle", false},
    {70, "FontFace", false},
    {71, "SelaFont", false},
    {84, "TextCharacter", false},
    {79, "n", false},
    {80, "TextClickWait", false},
    {81, "TextClickWaitB", false},
    {82, "TextPageBreak", false},
    {83, "TextClear", false},
    // transitions
    {124, "Transition", false},
    {125, "TransitionWait", false},
    {126, "FadeOutBlack", false},
    {127, "TransitionReservedA", false},
    {128, "FadeOutWhite", false},
    {129, "TransitionReservedB", false},
    {130, "FadeOutColor", false},
    {131, "TransitionReservedC", false},
    // backgrounds and bust-ups
    {97, "bg", false},
    {98, "BgImage", false},
    {99, "BgColor", false},
    {146, "ObjectBustupMode", false},
    {151, "Bustup", false},
    {152, "BustupClear", false},
    {153, "BustupSceneMode", false},
    // choices
    {100, "Select", false},
    {101, "SelectIf", false},
    {114, "SelectReservedA", false},
    {121, "SelectReservedB", false},
    {122, "SelectReservedC", false},
    // sound
    {85, "BgmPlay", false},
    {86, "BgmStop", false},
    {87, "BgmChange", false},
    {88, "BgmVolume", false},
    {89, "SePlay", false},
    {90, "SeStop", false},
    {91, "SeVolume", false},
    {92, "VoicePlay", false},
    {93, "VoiceStopAll", false},
    {94, "SoundPush", false},
    {95, "SoundPop", false},
    {96, "SoundStackClear", false},
    {105, "SeWait", false},
    {106, "VoiceWait", false},
    {286, "BgmPlayOnce", false},
    {403, "BgvPlay", false},
    {404, "BgvStop", false},
    {405, "BgvChange", false},
    {406, "BgvVolume", false},
    // screen effects
    {108, "Vibrate", false},
    {109, "VibrateEx", false},
    {110, "VibrateStop", false},
    {111, "FlashQuick", false},
    {112, "Flash", false},
    {113, "Surprise", false},
    {115, "Shake", false},
    {116, "ShakeEx", false},
    {117, "ShakeStop", false},
    {118, "FocusLinePreset", false},
    {119, "FocusLine", false},
    {120, "FocusLineStop", false},
    {123, "EffectSlotEnd", false},
    {268, "SmoothPreset", false},
    {269, "Smooth", false},
    {270, "SmoothChange", false},
    {271, "SmoothOff", false},
    // 3D objects
    {154, "Object3DCreate", false},
    {155, "Object3DWaitLoad", false},
    {156, "Object3DShow", false},
    {157, "Object3DDelete", false},
    {158, "Object3DCameraPosition", false},
    {159, "Object3DCameraTarget", false},
    {160, "Object3DCameraFov", false},
    {161, "Object3DSubAnimStart", false},
    {162, "Object3DSubAnimWait", false},
    {163, "Object3DNoOp1", false},
    {164, "Object3DNoOp2", false},
    {165, "Object3DSubAnimStop", false},
    // scene, save and configuration
    {55, "SetSceneTitle", false},
    {56, "PushSceneTitle", false},
    {57, "PopSceneTitle", false},
    {58, "ClearSceneTitleStack", false},
    {59, "SetSceneValue", false},
    {107, "GetConfig", false},
    {166, "StaffRoll", false},
    {167, "ClearSavePrompt", false},
    {168, "UnlockScene", false},
    {169, "EndReplay", false},
    {170, "IsReplay", false},
    {171, "EndAdventure", false},
    {293, "SaveScreen", false},
    {313, "SetRestorePoint", false},
    {317, "SetClearFlag", false},
    {334, "SuspendAdventureExample", false},
    // sound library
    {335, "HoldScript", false},
    {382, "SoundLibPlay", false},
    {383, "SoundLibFadeOut", false},
    {384, "SoundLibWait", false},
    {385, "SoundLibVolume", false},
    // dialogs, movies and click waits
    {104, "WaitClick", false},
    {172, "PlayMovie", false},
    // quiz
    {173, "Quiz", false},
    {174, "AssortSelect", false},
    {294, "QueryDialog", false},
    {295, "MessageDialog", false},
    {306, "MessageDialogFormat", false},
    {331, "QueryDialogConfirm", false},
    // fades and values
    {336, "FadeIn", false},
    {337, "FadeOut", false},
    {338, "FadeStop", false},
    {373, "FadeStop", false},
    {339, "VarFill", false},
    {367, "SaveValueSet", false},
    {368, "SaveValueGet", false},
    {369, "RegExtraCG", false},
    {371, "FadeInFront", false},
    {372, "FadeOutFront", false},
    // scene effects
    {342, "PentagramEffect", false},
    {343, "WeatherWait", false},
    {344, "WeatherEnd", false},
    {345, "WeatherStart", false},
    {346, "TrailEffect", false},
    {347, "CoverEffect", false},
    {348, "CoverEffectStop", false},
    {349, "AnimeEffectStart", false},
    {350, "AnimeEffectWait", false},
    {351, "AnimeEffectPlay", false},
    {352, "AnimeEffectWaitEnd", false},
    {353, "AnimeEffectEnd", false},
    {355, "LightBallStart", false},
    {356, "LightBallEnd", false},
    {357, "EffectStop", false},
    {358, "WaveStart", false},
    {359, "WaveEnd", false},
    {360, "RasterStart", false},
    {361, "RasterEnd", false},
    {362, "LeafEffect", false},
    {363, "BasinEffect", false},
    {364, "EffectRelease", false},
    // TSTSE sounds
    {374, "TSTSELoad", false},
    {375, "TSTSEReserved", false},
    {376, "TSTSEPlay", false},
    {377, "TSTSEStop", false},
    {378, "TSTSEWait", false},
    {379, "TSTSEStopAll", false},
    // full-screen animation, scroll, battle, sprites, multi-screen, places, movie textures
    {354, "FullAnimation", false},
    {370, "ScrollEffect", false},
    {341, "BattleStart", false},
    {408, "SpriteCreateWithHit", false},
    {398, "MultiScreenSwap", false},
    {399, "MultiScreenSwapAlt", false},
    {400, "MultiScreenCrossFade", false},
    {401, "MultiScreenWait", false},
    {389, "SelectPlace", false},
    {402, "SelectPlaceV2", false},
    {386, "SpriteCreate", false},
    {387, "SpriteRelease", false},
    {388, "SpriteAddHitRect", false},
    {390, "SpriteLoad", false},
    {391, "SpriteShow", false},
    {392, "MovieTextureOpen", false},
    {393, "MovieTextureIsReady", false},
    {394, "MovieTexturePlay", false},
    {395, "MovieTextureStop", false},
    {396, "MovieTextureWait", false},
    {397, "MovieTextureShow", false},
    {409, "MovieTextureWaitEnd", false},
    // scene objects
    {132, "ObjectCreate", true},
    {133, "ObjectDelete", true},
    {134, "ObjectShow", true},
    {135, "ObjectOrigin", true},
    {136, "ObjectOriginOffset", true},
    {137, "ObjectMove", true},
    {138, "ObjectScale", true},
    {139, "ObjectRotate", true},
    {140, "ObjectOpacity", true},
    {141, "ObjectColor", true},
    {142, "ObjectBlend", true},
    {143, "ObjectImage", true},
    {144, "ObjectPattern", true},
    {145, "ObjectImageLoadWait", true},
    {148, "ObjectMotionMove", true},
    {149, "ObjectMotionFade", true},
    {150, "ObjectMoveWait", true},
    {380, "ObjectDrawMode", true},
    {381, "ObjectMotionTransform", true},
    {407, "ObjectMosaicClear", true},
};

// Counts entries, not distinct names or command slots: Text adds two, for 1 and 60, and FadeStop
// adds two, for 338 and 373. It is worked out from the array's size, so it follows the list when
// entries are added or removed. It bounds an index into kAdvCommandNames, and must not be used as
// a limit for command numbers, which run up to 409.
inline constexpr std::size_t kAdvCommandNameCount =
    sizeof kAdvCommandNames / sizeof kAdvCommandNames[0];

// The name of command id, or null when the adventure and the objects give it none.
constexpr const char* FindAdvCommandName(DWORD id) {
    // The scan compares numbers alone, so 373 passes the FadeStop entry of 338 and stops at its
    // own. The stored WORD is widened to the DWORD argument for the comparison, not the other way
    // round; 65537 therefore matches nothing instead of wrapping round to 1.
    for (const AdvCommandName& c : kAdvCommandNames)
        if (c.id == id) return c.name;
    // Null does not mean that the slot has no handler. The interpreter's standard commands end up
    // here too: 102 runs ScriptStd_Wait, yet has no entry in the list. A caller has to test the
    // result before it prints it or builds a string_view from it.
    return nullptr;
}

// The lowest command number that carries name, or -1.
constexpr int FindAdvCommandId(std::string_view name) {
    // An int holds each WORD number as well as the -1 that marks "nothing found yet", so no real
    // command number, 0 included, can be mistaken for a miss.
    int best = -1;
    // The text is compared exactly, including case, so "BG" does not find "bg". The loop does not
    // stop at the first match, because list order says nothing about which number is lower. For
    // "FadeStop" it takes 338 first, then meets 373 and keeps 338; with the two entries swapped
    // the answer would still be 338. The test for a negative value lets the first match in, as no
    // number is below -1.
    for (const AdvCommandName& c : kAdvCommandNames)
        if (name == c.name && (best < 0 || c.id < best)) best = c.id;
    // Still -1 when no entry matched, which covers an empty name and the names of standard
    // commands. Test for that before converting the result to an unsigned number.
    return best;
}
