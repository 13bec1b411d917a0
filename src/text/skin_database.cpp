/*
 * Reads window skin definitions into a list of skins and a list of distinct image set names. Parse
 * gives the definition parser kRootTable, whose rows name a statement, its arguments, a handler
 * and a nested table. The handlers share one SkinParseState: a block's opening handler selects or
 * resets a target there, the statements inside fill it, and the end handler stores the result in
 * the skin or window. A handler whose target is not open fails, so blocks must nest as the tables
 * say. Lookups by name then serve the finished lists.
 */
#include "text/skin_database.h"

#include <cstring>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/def_file.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/mbstring.h"

using AdvWindow::CSkinDatabase;
using AdvWindow::CWindowSkinInfo;
using CSkinData = AdvWindow::CSkinDatabase::CSkinData;

// Working data of one parse. The skin and window pointers refer to objects inside the database,
// while the icon, layer, text and name fields are scratch copies that reach the skin only when
// their block ends.
struct SkinParseState {
    CSkinData* skin = nullptr;
    CWindowSkinInfo* window = nullptr;
    BYTE waitIconShown = 1;
    // The value 8 means that no icon block is open; OnWaitIcon sets 0 to 6.
    DWORD waitIconKind = 8;
    SkinWaitIconDef waitIcon{};
    // Horizontal position first, then vertical.
    SkinAnchoredValue namePosition[2]{};
    // Left margin, right margin, least width, greatest width and height, in the order of the names
    // in OnNameSize.
    INT nameSize[5]{};
    SkinVariableLayerDef variableLayer{};
    SkinFixedLayerDef fixedLayer{};
    SkinTextLayout textLayout{};
    // Points at the offset array of the open variable or fixed layer, and is null outside a
    // StatusOffset block.
    SkinOffset* statusTarget = nullptr;
    // Bits of what the open skin has defined: 0x1 image set, 0x2 message window, 0x4 name window,
    // from 0x10 up the shown wait icons and from 0x800 up the hidden ones.
    DWORD skinDefined = 0;
    // Bit 0x1 is set once the open window has had its Text block.
    DWORD windowDefined = 0;
};

namespace {

// Result of a failed lookup. No table below holds this value; the hidden icon kinds have the top
// bit set, but not all the bits.
constexpr DWORD kNone = 0xFFFFFFFF;
constexpr DWORD kHiddenKind = 0x80000000;

// Each name table closes with an empty row, since the lookup is given no count. Default and Mincho
// share the value 2, so they cannot be told apart after parsing.
const SkinValueName kFontFaces[] = {{"Default", 2}, {"Gothic", 0}, {"Mincho", 2}, {}};
// Default equals SemiBold, and 600 is also what OnText sets when no weight is given.
const SkinValueName kFontWeights[] = {{"Default", 600},    {"DontCare", 0},   {"Thin", 100},
                                      {"ExtraLight", 200}, {"Light", 300},    {"Normal", 400},
                                      {"Medium", 500},     {"SemiBold", 600}, {"Bold", 700},
                                      {"ExtraBold", 800},  {"Heavy", 900},    {}};
const SkinValueName kCharAligns[] = {
    {"Start", 0x38}, {"Center", 0x39}, {"End", 0x3A}, {"Distribute", 0x3B}, {}};
// Three groups in separate bits that OrFlags joins: the reference in the low bits, vertical
// placement from 0x10 and horizontal from 0x100. For example Window HCenter VBottom gives 0x121.
// The names with value 0 add nothing and merely spell out the default.
const SkinValueName kWaitIconOptions[] = {
    {"Screen", 0},     {"Window", 1}, {"TextEnd", 2},    {"HLeft", 0},      {"HCenter", 0x100},
    {"HRight", 0x200}, {"VTop", 0},   {"VCenter", 0x10}, {"VBottom", 0x20}, {}};
const SkinValueName kSkinOptions[] = {{"NameExist", 1}, {"FaceExist", 2}, {}};
// The low bits are the icon's index and the top bit marks the hidden variant; OnWaitIcon takes the
// two apart again.
const SkinValueName kWaitIconKinds[] = {{"Push", 0},
                                        {"Break", 1},
                                        {"PageEnd", 2},
                                        {"Auto", 3},
                                        {"Skip", 4},
                                        {"Fast", 5},
                                        {"Voice", 6},
                                        {"HiddenPush", 0x80000000},
                                        {"HiddenBreak", 0x80000001},
                                        {"HiddenPageEnd", 0x80000002},
                                        {"HiddenAuto", 0x80000003},
                                        {"HiddenSkip", 0x80000004},
                                        {"HiddenFast", 0x80000005},
                                        {"HiddenVoice", 0x80000006},
                                        {}};
const SkinValueName kOpacities[] = {{"Base", 0}, {"Frame", 1}, {}};
const SkinValueName kBlends[] = {{"Normal", 0}, {"Add", 1}, {"Sub", 2}, {"Multi", 3}, {}};
const SkinValueName kAnchors[] = {{"Begin", 0}, {"Center", 1}, {"End", 2}, {}};
const SkinValueName kHSizings[] = {{"Fixed", 0}, {"Stretch", 1}, {"Wrap", 2}, {}};
// Vertical values use other bits than horizontal ones, so a part's two sizings can be joined:
// Stretch across with Wrap down is 0x21. The values agree with the kSizing constants of the
// polygon window.
const SkinValueName kVSizings[] = {{"Fixed", 0}, {"Stretch", 0x10}, {"Wrap", 0x20}, {}};

// In each of these messages the first placeholder takes the statement's keyword. The arguments of
// a Warn call must match the placeholders in number, type and order.
const char* const kTextAlreadyDefined = KQ_CP932("%s : 既に定義されています。");
const char* const kTextBadFlag = KQ_CP932("%s : %s は無効なフラグです。");
const char* const kTextBadName = KQ_CP932("%s : %s は無効な名前です。");
const char* const kTextKindAlreadyDefined = KQ_CP932("%s : %s は既に定義されています。");
const char* const kTextBadOrigin = KQ_CP932("%s : \"%s\" は無効な原点指定です。");
const char* const kTextBadFontFace = KQ_CP932("%s : \"%s\" は無効なフォントフェイスです。");
const char* const kTextFontSizeRange =
    KQ_CP932("%s : サイズは %u ～ %u の範囲で指定してください。");
const char* const kTextBadFontWeight = KQ_CP932("%s : \"%s\" は無効なフォントウェイトです。");
const char* const kTextRange = KQ_CP932("%s : 0 ～ %u の範囲内で指定してください。");
const char* const kTextBadValue = KQ_CP932("%s : \"%s\" は無効な指定です。");
const char* const kTextBadAlign = KQ_CP932("%s : \"%s\" は無効な文字揃え指定です。");
const char* const kTextBadOpacity = KQ_CP932("%s : \"%s\" は無効な不透明属性です。");
const char* const kTextBadBlend = KQ_CP932("%s : \"%s\" は無効な合成方法です。");
const char* const kTextNegative = KQ_CP932("%s : 不の値は指定できません。");
const char* const kTextNegativeSize = KQ_CP932("%s : サイズに不の値は指定できません。");
const char* const kTextBadSizing = KQ_CP932("%s : \"%s\" は無効なサイジング指定です。");
const char* const kTextFrameRange =
    KQ_CP932("%s : フレーム数は 1 ～ %u の範囲内で指定してください。");
const char* const kTextIntervalRange =
    KQ_CP932("%s : 表示時間は数は 1 ～ %u の範囲内で指定してください。");

template <class... A>
void Warn(const char* format, A... args) {
    // This only puts out the message. Whether parsing goes on is decided by the result the calling
    // handler returns.
    LogMsgBox(SOURCE_POS, nullptr, 16, nullptr, format, args...);
}

// What a handler needs of the parse state.
enum Need { kNeedState, kNeedSkin, kNeedWindow, kNeedStatus };

// The context is the database that Parse passed along. Without a parse state the result is
// E_NOT_READY, and with a state whose needed target is not open it is E_FAIL. A window counts as
// open only together with its skin. The output is written on success alone.
HRESULT GetState(void* context, Need need, SkinParseState** out) {
    auto* db = static_cast<CSkinDatabase*>(context);
    SkinParseState* s = db != nullptr ? db->GetParseState() : nullptr;
    if (s == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    if ((need == kNeedSkin && s->skin == nullptr) ||
        (need == kNeedWindow && (s->skin == nullptr || s->window == nullptr)) ||
        (need == kNeedStatus && s->statusTarget == nullptr))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = s;
    return S_OK;
}

// Declares s in the handler's own scope and leaves the handler on failure. It therefore comes
// first, once per function, and needs a parameter called context.
#define SKIN_STATE(need)                               \
    SkinParseState* s = nullptr;                       \
    {                                                  \
        HRESULT stateHr = GetState(context, need, &s); \
        if (FAILED(stateHr)) return stateHr;           \
    }

INT Number(const DefToken& t) {
    return static_cast<INT>(ParseDefNumber(t.text));
}

// The value of an identifier from its table; kNone (after the warning) when it is not there.
DWORD Lookup(const DefTokenArray& tokens, size_t index, const SkinValueName* table,
             const char* message) {
    const DWORD v = LookupSkinValue(tokens[index].text, table, kNone);
    if (v == kNone) Warn(message, tokens[0].text, tokens[index].text);
    return v;
}

// ORs every argument's value; E_BAD_RECORD after the warning for an unknown one.
HRESULT OrFlags(const DefTokenArray& tokens, const SkinValueName* table, const char* message,
                DWORD* out) {
    // The flags are collected apart and stored only when all names were known, so a failed
    // statement leaves the earlier value alone. Token 0 is the keyword, hence the start at 1; no
    // arguments give 0.
    DWORD flags = 0;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const DWORD v = LookupSkinValue(tokens[i].text, table, kNone);
        if (v == kNone) {
            Warn(message, tokens[0].text, tokens[i].text);
            return E_BAD_RECORD;
        }
        flags |= v;
    }
    *out = flags;
    return S_OK;
}

// Handler for blocks that only group statements. Their entries write to the scratch data of the
// enclosing block, so there is nothing to open or store.
HRESULT Nothing(const DefTokenArray&, DWORD, void*) {
    return S_OK;
}

// ---- top level and skin ----

HRESULT OnSkin(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedState);
    auto* db = static_cast<CSkinDatabase*>(context);
    // Skin names must be unique. The test is made here, ahead of the one in AddSkin, so that the
    // message can name the statement.
    if (db->FindSkin(tokens[1].text, static_cast<const CSkinData**>(nullptr)) !=
        CSkinDatabase::kNotFound) {
        Warn(kTextAlreadyDefined, tokens[0].text);
        return E_FAIL;
    }
    // The pointer stays good while more skins are added, because the list holds owning pointers
    // and not the skins themselves.
    CSkinData* skin = db->AddSkin(tokens[1].text, nullptr);
    if (skin == nullptr) return E_FAIL;
    s->skin = skin;
    s->window = nullptr;
    // The new skin has defined nothing yet; bits left from the previous one would make its first
    // ImageSet or window look like a repeat.
    s->skinDefined = 0;
    s->waitIconKind = 8;
    return S_OK;
}

// Nothing is stored here: the statements and inner blocks have already written to the skin.
HRESULT OnSkinEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedState);
    s->skin = nullptr;
    return S_OK;
}

HRESULT OnSkinOption(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedSkin);
    DWORD flags = 0;
    HRESULT hr = OrFlags(tokens, kSkinOptions, kTextBadFlag, &flags);
    if (FAILED(hr)) return hr;
    return s->skin->SetOptionFlags(flags);
}

HRESULT OnImageSet(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedSkin);
    if (s->skinDefined & 0x1) {
        Warn(kTextAlreadyDefined, tokens[0].text);
        return E_BAD_RECORD;
    }
    // The result is not needed: a name already listed is simply found again, so several skins may
    // share an image set.
    static_cast<CSkinDatabase*>(context)->AddImageSet(tokens[1].text);
    HRESULT hr = s->skin->SetImageSetName(tokens[1].text);
    if (FAILED(hr)) return hr;
    // Marked only after the skin has accepted the name.
    s->skinDefined |= 0x1;
    return S_OK;
}

// The bit does two jobs: it refuses a second window of the same kind in a skin, and it selects the
// window, 0x2 for the message window and 0x4 for the name window.
HRESULT OpenWindow(const DefTokenArray& tokens, void* context, DWORD bit) {
    SKIN_STATE(kNeedSkin);
    if (s->skinDefined & bit) {
        Warn(kTextAlreadyDefined, tokens[0].text);
        return E_BAD_RECORD;
    }
    s->window = bit == 0x2 ? s->skin->GetMessageWindow() : s->skin->GetNameWindow();
    // Cleared for each window, so both windows of a skin may have a Text block of their own.
    s->windowDefined = 0;
    s->skinDefined |= bit;
    if (bit == 0x4) {
        // Each name window starts from zero, not from an earlier skin's values.
        std::memset(s->namePosition, 0, sizeof s->namePosition);
        std::memset(s->nameSize, 0, sizeof s->nameSize);
    }
    return S_OK;
}

HRESULT OnMessageWindow(const DefTokenArray& tokens, DWORD, void* context) {
    return OpenWindow(tokens, context, 0x2);
}

HRESULT OnNameWindow(const DefTokenArray& tokens, DWORD, void* context) {
    return OpenWindow(tokens, context, 0x4);
}

// The message window has nothing left to store, since its sizes went in directly and its text and
// layers at the end of their own blocks.
HRESULT OnWindowEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedState);
    s->window = nullptr;
    return S_OK;
}

// Position and size of the name window belong to the skin, not to the window object, so they are
// gathered during the block and handed over here. A value that was not given is passed as the zero
// set by OpenWindow.
HRESULT OnNameWindowEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedSkin);
    HRESULT hr = s->skin->SetNamePosition(&s->namePosition[0], &s->namePosition[1]);
    if (FAILED(hr)) return hr;
    s->skin->SetNameLeftMargin(s->nameSize[0]);
    s->skin->SetNameRightMargin(s->nameSize[1]);
    s->skin->SetNameWidthMin(s->nameSize[2]);
    s->skin->SetNameWidthMax(s->nameSize[3]);
    s->skin->SetNameHeight(s->nameSize[4]);
    s->window = nullptr;
    return S_OK;
}

HRESULT OnWaitIcon(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedSkin);
    const DWORD kind = LookupSkinValue(tokens[1].text, kWaitIconKinds, kNone);
    if (kind == kNone) {
        Warn(kTextBadName, tokens[0].text, tokens[1].text);
        return E_BAD_RECORD;
    }
    // HiddenAuto is 0x80000003, which gives not shown, index 3 and bit 0x4000; Auto gives shown,
    // index 3 and bit 0x80. With indices up to 6 the shown bits end at 0x400, just below the first
    // hidden bit 0x800, so the two ranges never meet.
    const bool shown = (kind & kHiddenKind) == 0;
    const DWORD index = kind & ~kHiddenKind;
    const DWORD bit = shown ? 0x10u << index : 0x800u << index;
    // A repeated icon kind is only warned about, unlike a repeated image set or window. The block
    // is read on, and its end stores the icon again.
    if (s->skinDefined & bit) Warn(kTextKindAlreadyDefined, tokens[0].text, tokens[1].text);
    s->skinDefined |= bit;
    // The scratch icon starts from what the skin holds for this kind, so a statement left out
    // keeps that value. Frame count and interval are the exceptions and restart at 1 and 100.
    s->skin->GetWaitIcon(shown, index, &s->waitIcon);
    s->waitIcon.frameCount = 1;
    s->waitIcon.interval = 100;
    s->waitIconKind = index;
    s->waitIconShown = shown ? 1 : 0;
    return S_OK;
}

HRESULT OnWaitIconEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedSkin);
    // Refuses an end for which no icon was opened, because the kind then still has its idle value
    // 8.
    if (s->waitIconKind >= kWaitIconKindCount) return E_FAIL;
    HRESULT hr = s->skin->SetWaitIcon(s->waitIconShown != 0, s->waitIconKind, &s->waitIcon);
    if (FAILED(hr)) return hr;
    // Back to the idle value, so that the same icon cannot be stored a second time.
    s->waitIconKind = 8;
    s->waitIconShown = 1;
    return S_OK;
}

// ---- windows ----

HRESULT OnWindowSize(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    const SkinOffset size{Number(tokens[1]), Number(tokens[2])};
    const char* k = tokens[0].text;
    if (std::strcmp(k, "MinSize") == 0) return s->window->SetMinSize(&size);
    if (std::strcmp(k, "MaxSize") == 0) return s->window->SetMaxSize(&size);
    // DefaultSize needs no test, as the message window's table sends just three keywords here.
    return s->window->SetDefaultSize(&size);
}

HRESULT OnNamePosition(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // Anchors and distances alternate, horizontal pair first: Position Begin 16 End 8 stores {0,
    // 16} and {2, 8}. Both anchors are looked up before either pair is written, so a bad name
    // changes nothing.
    const DWORD h = Lookup(tokens, 1, kAnchors, kTextBadOrigin);
    if (h == kNone) return E_BAD_RECORD;
    const DWORD v = Lookup(tokens, 3, kAnchors, kTextBadOrigin);
    if (v == kNone) return E_BAD_RECORD;
    s->namePosition[0] = {h, Number(tokens[2])};
    s->namePosition[1] = {v, Number(tokens[4])};
    return S_OK;
}

HRESULT OnNameSize(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // The index of a name is the slot that OnNameWindowEnd reads, so the two must keep the same
    // order.
    static const char* const kNames[5] = {"LeftMargin", "RightMargin", "WidthMin", "WidthMax",
                                          "Height"};
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(tokens[0].text, kNames[i]) == 0) s->nameSize[i] = Number(tokens[1]);
    return S_OK;
}

HRESULT OnText(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // A second Text block in the same window is an error, not an overwrite.
    if (s->windowDefined & 0x1) {
        Warn(kTextAlreadyDefined, tokens[0].text);
        return E_BAD_RECORD;
    }
    s->windowDefined |= 0x1;
    // Starts from the window's present layout, so statements left out of the block keep its
    // values. Font face and both weights are the exceptions and get fixed defaults.
    s->window->GetTextLayout(&s->textLayout);
    s->textLayout.fontFace = kFontFaceMincho;
    s->textLayout.textFontWeight = 600;
    s->textLayout.rubyFontWeight = 600;
    return S_OK;
}

HRESULT OnTextEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    return s->window->SetTextLayout(&s->textLayout);
}

HRESULT OnVariable(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // The scratch layer is shared by all variable layers, so it is reset here; otherwise parts or
    // offsets of the previous layer would carry over into this one.
    s->variableLayer = SkinVariableLayerDef{};
    s->variableLayer.type = kSkinLayerVariable;
    // Negative limits mean that none was given. PolyFrameDef reads them as the frame's own minimum
    // and the default maximum, whereas zero would be a real limit.
    s->variableLayer.maxSize = {-1, -1};
    s->variableLayer.minSize = {-1, -1};
    return S_OK;
}

HRESULT OnVariableEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // A layer is added when its block ends, so layers reach the window in the order in which they
    // are written, variable and fixed ones mixed.
    return s->window->AddLayer(&s->variableLayer);
}

HRESULT OnFixed(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // Reset for the same reason as the variable layer. A fixed layer has one size and no limits to
    // preset.
    s->fixedLayer = SkinFixedLayerDef{};
    s->fixedLayer.type = kSkinLayerFixed;
    return S_OK;
}

HRESULT OnFixedEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    return s->window->AddLayer(&s->fixedLayer);
}

// ---- text ----

HRESULT OnTextStatement(const DefTokenArray& tokens, DWORD, void* context) {
    // Serves every statement of a Text block, telling them apart by keyword. All values go to the
    // scratch layout, which OnTextEnd hands to the window, so a statement that fails has not
    // touched the window.
    SKIN_STATE(kNeedWindow);
    SkinTextLayout& t = s->textLayout;
    const char* k = tokens[0].text;
    if (std::strcmp(k, "AreaMargin") == 0) {
        t.areaLeft = Number(tokens[1]);
        t.areaTop = Number(tokens[2]);
        t.areaRight = Number(tokens[3]);
        t.areaBottom = Number(tokens[4]);
    } else if (std::strcmp(k, "FontFace") == 0) {
        const DWORD v = Lookup(tokens, 1, kFontFaces, kTextBadFontFace);
        if (v == kNone) return E_BAD_RECORD;
        t.fontFace = v;
    } else if (std::strcmp(k, "TextFontSize") == 0 || std::strcmp(k, "RubyFontSize") == 0) {
        const INT v = Number(tokens[1]);
        // Tested while still a full INT, since the field gets 16 bits: 70000 would otherwise be
        // stored as 4464. The first letter of the keyword then picks the text or the ruby size.
        if (v < 1 || v > 32767) {
            Warn(kTextFontSizeRange, k, 1u, 32767u);
            return E_BAD_RECORD;
        }
        (k[0] == 'T' ? t.textFontSize : t.rubyFontSize) = static_cast<WORD>(v);
    } else if (std::strcmp(k, "TextFontWeight") == 0 || std::strcmp(k, "RubyFontWeight") == 0) {
        const DWORD v = Lookup(tokens, 1, kFontWeights, kTextBadFontWeight);
        if (v == kNone) return E_BAD_RECORD;
        (k[0] == 'T' ? t.textFontWeight : t.rubyFontWeight) = static_cast<WORD>(v);
    } else if (std::strcmp(k, "LineSpace") == 0) {
        // Only the low 16 bits are kept, so -2 is stored as 0xFFFE.
        t.lineSpace = static_cast<WORD>(Number(tokens[1]));
    } else if (std::strcmp(k, "LineHeight") == 0) {
        const DefToken& a = tokens[1];
        // The table row does not fix the kind of this argument, so it is checked here. Only a
        // non-empty run of decimal digits counts as a height; a sign or a decimal point leads to
        // the bad value message.
        const bool digits = a.kind == DEF_TOKEN_NUMBER && a.text[0] != '\0' &&
                            std::strspn(a.text, "0123456789") == std::strlen(a.text);
        if (a.kind == DEF_TOKEN_IDENTIFIER && std::strcmp(a.text, "Default") == 0) {
            t.lineHeight = kLineHeightDefault;
        } else if (digits) {
            // Counted in 64 bits so that a long run of digits cannot wrap into range.
            unsigned long long v = 0;
            // Stops as soon as the value passes 32767, so it never exceeds 327679 however many
            // digits follow. For 99999 it goes 9, 99, 999, 9999, 99999 and is then refused; 0 is
            // accepted.
            for (const char* p = a.text; *p != '\0' && v <= 32767; ++p) v = v * 10 + (*p - '0');
            if (v > 32767) {
                Warn(kTextRange, k, 32767u);
                return E_BAD_RECORD;
            }
            t.lineHeight = static_cast<WORD>(v);
        } else {
            Warn(kTextBadValue, k, a.text);
            return E_BAD_RECORD;
        }
    } else if (std::strcmp(k, "CharSpace") == 0) {
        t.charSpace = static_cast<WORD>(Number(tokens[1]));
    } else if (std::strcmp(k, "CharAline") == 0) {
        const DWORD v = Lookup(tokens, 1, kCharAligns, kTextBadAlign);
        if (v == kNone) return E_BAD_RECORD;
        t.charAlign = static_cast<WORD>(v);
    }
    return S_OK;
}

// ---- layers and wait icons ----

enum Target { kVariable, kFixed, kIcon };

template <Target T>
HRESULT OnOpacityOrBlend(const DefTokenArray& tokens, DWORD, void* context) {
    // A wait icon block lies directly under its skin, where no window is open, so the icon variant
    // may ask only for the skin. The layer variants need the window.
    SKIN_STATE(T == kIcon ? kNeedSkin : kNeedWindow);
    const bool opacity = std::strcmp(tokens[0].text, "Opacity") == 0;
    const DWORD v = opacity ? Lookup(tokens, 1, kOpacities, kTextBadOpacity)
                            : Lookup(tokens, 1, kBlends, kTextBadBlend);
    if (v == kNone) return E_BAD_RECORD;
    // The target is fixed when the template is instantiated, so one body serves both layer kinds
    // and the icon, each with its own scratch structure.
    DWORD* opacityField = T == kVariable ? &s->variableLayer.opacity
                          : T == kFixed  ? &s->fixedLayer.opacity
                                         : &s->waitIcon.opacity;
    DWORD* blendField = T == kVariable ? &s->variableLayer.blend
                        : T == kFixed  ? &s->fixedLayer.blend
                                       : &s->waitIcon.blend;
    *(opacity ? opacityField : blendField) = v;
    return S_OK;
}

template <Target T>
HRESULT OnMargin(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(T == kIcon ? kNeedSkin : kNeedWindow);
    // The anchor is checked before any field is chosen, so an unknown name leaves the margin as it
    // was.
    const DWORD anchor = Lookup(tokens, 1, kAnchors, kTextBadValue);
    if (anchor == kNone) return E_BAD_RECORD;
    const SkinAnchoredValue value{anchor, Number(tokens[2])};
    const char* k = tokens[0].text;
    // Fixed layers and icons have only a left and a top value. Right and bottom stay null for
    // them, and such a keyword would end in E_FAIL at the test below; their tables do not list
    // those keywords.
    SkinAnchoredValue *left, *top, *right = nullptr, *bottom = nullptr;
    if constexpr (T == kVariable) {
        left = &s->variableLayer.left;
        top = &s->variableLayer.top;
        right = &s->variableLayer.right;
        bottom = &s->variableLayer.bottom;
    } else if constexpr (T == kFixed) {
        left = &s->fixedLayer.left;
        top = &s->fixedLayer.top;
    } else {
        left = &s->waitIcon.left;
        top = &s->waitIcon.top;
    }
    SkinAnchoredValue* field = std::strcmp(k, "Left") == 0     ? left
                               : std::strcmp(k, "Top") == 0    ? top
                               : std::strcmp(k, "Right") == 0  ? right
                               : std::strcmp(k, "Bottom") == 0 ? bottom
                                                               : nullptr;
    if (field == nullptr) return E_FAIL;
    *field = value;
    return S_OK;
}

HRESULT OnVariableSize(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // These are the limits of the layer being read. The statements of the same name directly in a
    // window go to OnWindowSize and set the window's own limits.
    const SkinOffset size{Number(tokens[1]), Number(tokens[2])};
    (std::strcmp(tokens[0].text, "MaxSize") == 0 ? s->variableLayer.maxSize
                                                 : s->variableLayer.minSize) = size;
    return S_OK;
}

HRESULT OnVariableImage(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    const INT v = Number(tokens[1]);
    // Tested before the cast, which would turn -1 into the image number 0xFFFFFFFF.
    if (v < 0) {
        Warn(kTextNegative, tokens[0].text);
        return E_BAD_RECORD;
    }
    s->variableLayer.image = static_cast<DWORD>(v);
    return S_OK;
}

template <Target T>
HRESULT OnPictureImage(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(T == kIcon ? kNeedSkin : kNeedWindow);
    // The five numbers are image, source x, source y, width and height: Image 2 64 0 32 16 takes
    // image 2 at (64, 0) with size 32 by 16. Image number and size must not be negative; the
    // source position is not tested.
    const INT index = Number(tokens[1]), width = Number(tokens[4]), height = Number(tokens[5]);
    if (index < 0 || width < 0 || height < 0) {
        Warn(kTextNegative, tokens[0].text);
        return E_BAD_RECORD;
    }
    const SkinOffset source{Number(tokens[2]), Number(tokens[3])}, size{width, height};
    if constexpr (T == kFixed) {
        s->fixedLayer.image = static_cast<DWORD>(index);
        s->fixedLayer.source = source;
        s->fixedLayer.size = size;
    } else {
        s->waitIcon.image = static_cast<DWORD>(index);
        s->waitIcon.source = source;
        // For an icon the size is that of one cell, not of the whole animation.
        s->waitIcon.cellSize = size;
    }
    return S_OK;
}

template <Target T>
HRESULT OnStatusOffset(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    // Points the shared target at the offsets of the layer being read, which lets one status table
    // and one entry handler serve both layer kinds.
    s->statusTarget = T == kVariable ? s->variableLayer.statusOffset : s->fixedLayer.statusOffset;
    return S_OK;
}

HRESULT OnStatusOffsetEnd(const DefTokenArray&, DWORD, void* context) {
    SKIN_STATE(kNeedState);
    // Closes the target, so that a status entry outside such a block is refused by GetState.
    s->statusTarget = nullptr;
    return S_OK;
}

HRESULT OnStatusEntry(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedStatus);
    // The position of a name is the status index, so the order matters: CheckedHold 0 96 stores
    // {0, 96} at index 6. A status that is not named keeps the value from the layer's reset.
    static const char* const kStates[kSkinStatusCount] = {
        "Ready",        "Select",        "Hold",        "Disable",
        "CheckedReady", "CheckedSelect", "CheckedHold", "CheckedDisable"};
    for (int i = 0; i < kSkinStatusCount; ++i)
        if (std::strcmp(tokens[0].text, kStates[i]) == 0)
            s->statusTarget[i] = {Number(tokens[1]), Number(tokens[2])};
    return S_OK;
}

HRESULT OnFrameEntry(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    const INT v = Number(tokens[1]);
    // Border and centre sizes are refused when negative, before anything is written; zero is
    // allowed.
    if (v < 0) {
        Warn(kTextNegative, tokens[0].text);
        return E_BAD_RECORD;
    }
    SkinVariableLayerDef& l = s->variableLayer;
    // Names and field pointers are paired by position and must be changed together.
    static const char* const kNames[6] = {"Left", "Right", "Top", "Bottom", "HCenter", "VCenter"};
    INT* fields[6] = {&l.frameLeft,   &l.frameRight,   &l.frameTop,
                      &l.frameBottom, &l.frameHCenter, &l.frameVCenter};
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(tokens[0].text, kNames[i]) == 0) *fields[i] = v;
    return S_OK;
}

HRESULT OnPartEntry(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedWindow);
    const INT x = Number(tokens[1]), y = Number(tokens[2]);
    // Errors are collected instead of returned at once, so one statement can report a bad position
    // and both bad sizings together. Nothing is stored if any of them was found.
    bool bad = false;
    if (x < 0 || y < 0) {
        Warn(kTextNegativeSize, tokens[0].text);
        bad = true;
    }
    const DWORD h = LookupSkinValue(tokens[3].text, kHSizings, kNone);
    if (h == kNone) {
        Warn(kTextBadSizing, tokens[0].text, tokens[3].text);
        bad = true;
    }
    const DWORD v = LookupSkinValue(tokens[4].text, kVSizings, kNone);
    if (v == kNone) {
        Warn(kTextBadSizing, tokens[0].text, tokens[4].text);
        bad = true;
    }
    if (bad) return E_BAD_RECORD;
    // The order must follow the frame part indices of the polygon window, because the position
    // found here is the part's index. For example Top 8 0 Wrap Fixed stores {8, 0, 0x02} in part
    // 4.
    static const char* const kParts[kFramePartCount] = {"TopLeft",     "TopRight", "BottomLeft",
                                                        "BottomRight", "Top",      "Bottom",
                                                        "Left",        "Right",    "Center"};
    for (int i = 0; i < kFramePartCount; ++i)
        if (std::strcmp(tokens[0].text, kParts[i]) == 0) s->variableLayer.parts[i] = {x, y, h | v};
    return S_OK;
}

HRESULT OnIconOption(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedSkin);
    // Each Option statement replaces the whole option word; flags of an earlier one are not kept.
    return OrFlags(tokens, kWaitIconOptions, kTextBadValue, &s->waitIcon.option);
}

HRESULT OnAnimation(const DefTokenArray& tokens, DWORD, void* context) {
    SKIN_STATE(kNeedSkin);
    const char* k = tokens[0].text;
    // NextCell takes two numbers and goes without the range check, so it must leave before the
    // single-value path below.
    if (std::strcmp(k, "NextCell") == 0) {
        s->waitIcon.nextCell = {Number(tokens[1]), Number(tokens[2])};
        return S_OK;
    }
    const INT v = Number(tokens[1]);
    const bool frame = std::strcmp(k, "Frame") == 0;
    // Both values are stored in 16 bits, and zero is refused for either: an animation has at least
    // one frame, and each is shown for some time.
    if (v < 1 || v > 32767) {
        Warn(frame ? kTextFrameRange : kTextIntervalRange, k, 32767u);
        return E_BAD_RECORD;
    }
    (frame ? s->waitIcon.frameCount : s->waitIcon.interval) = static_cast<WORD>(v);
    return S_OK;
}

// ---- statement tables ----

#define END_ROW(handler) \
    {g_defEndBlockKeyword, "", handler, nullptr}, {}

// Handlers index their tokens without checking the count, so a row's argument codes must cover
// every token its handler reads, one letter each. Each block table closes with the row for the
// block's end and then an empty row.
const DefStatementEntry kStatusTable[] = {{"Ready", "nn", OnStatusEntry, nullptr},
                                          {"Select", "nn", OnStatusEntry, nullptr},
                                          {"Hold", "nn", OnStatusEntry, nullptr},
                                          {"Disable", "nn", OnStatusEntry, nullptr},
                                          {"CheckedReady", "nn", OnStatusEntry, nullptr},
                                          {"CheckedSelect", "nn", OnStatusEntry, nullptr},
                                          {"CheckedHold", "nn", OnStatusEntry, nullptr},
                                          {"CheckedDisable", "nn", OnStatusEntry, nullptr},
                                          END_ROW(OnStatusOffsetEnd)};

const DefStatementEntry kVariableMarginTable[] = {{"Left", "in", OnMargin<kVariable>, nullptr},
                                                  {"Top", "in", OnMargin<kVariable>, nullptr},
                                                  {"Right", "in", OnMargin<kVariable>, nullptr},
                                                  {"Bottom", "in", OnMargin<kVariable>, nullptr},
                                                  END_ROW(Nothing)};

// Without Right and Bottom, since a fixed layer takes its extent from its image statement.
const DefStatementEntry kFixedMarginTable[] = {{"Left", "in", OnMargin<kFixed>, nullptr},
                                               {"Top", "in", OnMargin<kFixed>, nullptr},
                                               END_ROW(Nothing)};

const DefStatementEntry kIconMarginTable[] = {{"Left", "in", OnMargin<kIcon>, nullptr},
                                              {"Top", "in", OnMargin<kIcon>, nullptr},
                                              END_ROW(Nothing)};

// Left, Right, Top and Bottom also occur in the margin and parts tables. They do not clash,
// because each block is read with its own table.
const DefStatementEntry kFrameTable[] = {{"Left", "n", OnFrameEntry, nullptr},
                                         {"Right", "n", OnFrameEntry, nullptr},
                                         {"Top", "n", OnFrameEntry, nullptr},
                                         {"Bottom", "n", OnFrameEntry, nullptr},
                                         {"HCenter", "n", OnFrameEntry, nullptr},
                                         {"VCenter", "n", OnFrameEntry, nullptr},
                                         END_ROW(Nothing)};

// The order of these rows is free; OnPartEntry finds the part's index by name.
const DefStatementEntry kPartsTable[] = {
    {"Left", "nnii", OnPartEntry, nullptr},       {"Right", "nnii", OnPartEntry, nullptr},
    {"Top", "nnii", OnPartEntry, nullptr},        {"Bottom", "nnii", OnPartEntry, nullptr},
    {"TopLeft", "nnii", OnPartEntry, nullptr},    {"TopRight", "nnii", OnPartEntry, nullptr},
    {"BottomLeft", "nnii", OnPartEntry, nullptr}, {"BottomRight", "nnii", OnPartEntry, nullptr},
    {"Center", "nnii", OnPartEntry, nullptr},     END_ROW(Nothing)};

// AreaMargin, Frame and Parts write straight to the scratch layer and need no opening handler.
// StatusOffset does need one, to choose the layer its entries go to. The end row is what adds the
// layer to the window.
const DefStatementEntry kVariableTable[] = {
    {"MaxSize", "nn", OnVariableSize, nullptr},
    {"MinSize", "nn", OnVariableSize, nullptr},
    {"Opacity", "i", OnOpacityOrBlend<kVariable>, nullptr},
    {"Blend", "i", OnOpacityOrBlend<kVariable>, nullptr},
    {"Image", "n", OnVariableImage, nullptr},
    {"AreaMargin", "", Nothing, kVariableMarginTable},
    {"StatusOffset", "", OnStatusOffset<kVariable>, kStatusTable},
    {"Frame", "", Nothing, kFrameTable},
    {"Parts", "", Nothing, kPartsTable},
    END_ROW(OnVariableEnd)};

// Image takes five numbers here but one in a variable layer, whose source positions come from its
// Parts block instead.
const DefStatementEntry kFixedTable[] = {{"Opacity", "i", OnOpacityOrBlend<kFixed>, nullptr},
                                         {"Blend", "i", OnOpacityOrBlend<kFixed>, nullptr},
                                         {"Image", "nnnnn", OnPictureImage<kFixed>, nullptr},
                                         {"AreaMargin", "", Nothing, kFixedMarginTable},
                                         {"StatusOffset", "", OnStatusOffset<kFixed>, kStatusTable},
                                         END_ROW(OnFixedEnd)};

// LineHeight has an open argument code because it takes either a number or the word Default; its
// handler sorts out which. A new row here also needs a branch in OnTextStatement, which otherwise
// accepts the keyword and stores nothing.
const DefStatementEntry kTextTable[] = {{"AreaMargin", "nnnn", OnTextStatement, nullptr},
                                        {"FontFace", "i", OnTextStatement, nullptr},
                                        {"TextFontSize", "n", OnTextStatement, nullptr},
                                        {"TextFontWeight", "i", OnTextStatement, nullptr},
                                        {"RubyFontSize", "n", OnTextStatement, nullptr},
                                        {"RubyFontWeight", "i", OnTextStatement, nullptr},
                                        {"LineSpace", "?", OnTextStatement, nullptr},
                                        {"LineHeight", "?", OnTextStatement, nullptr},
                                        {"CharSpace", "n", OnTextStatement, nullptr},
                                        {"CharAline", "i", OnTextStatement, nullptr},
                                        END_ROW(OnTextEnd)};

// The values wait in nameSize until the end of the enclosing NameWindow block.
const DefStatementEntry kNameSizeTable[] = {
    {"LeftMargin", "n", OnNameSize, nullptr}, {"RightMargin", "n", OnNameSize, nullptr},
    {"WidthMin", "n", OnNameSize, nullptr},   {"WidthMax", "n", OnNameSize, nullptr},
    {"Height", "n", OnNameSize, nullptr},     END_ROW(Nothing)};

// Text, Variable and Fixed are read by the same tables in both kinds of window. The handlers write
// through the window pointer that OpenWindow set, so they need not know which one is open.
const DefStatementEntry kMessageWindowTable[] = {{"MinSize", "nn", OnWindowSize, nullptr},
                                                 {"MaxSize", "nn", OnWindowSize, nullptr},
                                                 {"DefaultSize", "nn", OnWindowSize, nullptr},
                                                 {"Text", "", OnText, kTextTable},
                                                 {"Variable", "", OnVariable, kVariableTable},
                                                 {"Fixed", "", OnFixed, kFixedTable},
                                                 END_ROW(OnWindowEnd)};

// Ends with its own handler, which has the gathered position and sizes to store before it closes
// the window.
const DefStatementEntry kNameWindowTable[] = {{"Position", "inin", OnNamePosition, nullptr},
                                              {"Size", "", Nothing, kNameSizeTable},
                                              {"Text", "", OnText, kTextTable},
                                              {"Variable", "", OnVariable, kVariableTable},
                                              {"Fixed", "", OnFixed, kFixedTable},
                                              END_ROW(OnNameWindowEnd)};

const DefStatementEntry kAnimationTable[] = {{"Frame", "n", OnAnimation, nullptr},
                                             {"Interval", "n", OnAnimation, nullptr},
                                             {"NextCell", "nn", OnAnimation, nullptr},
                                             END_ROW(Nothing)};

// Everything in this block goes to the scratch icon, and the end row stores it under the kind
// named in the opening statement.
const DefStatementEntry kWaitIconTable[] = {{"Option", "*", OnIconOption, nullptr},
                                            {"AreaMargin", "", Nothing, kIconMarginTable},
                                            {"Opacity", "i", OnOpacityOrBlend<kIcon>, nullptr},
                                            {"Blend", "i", OnOpacityOrBlend<kIcon>, nullptr},
                                            {"Image", "nnnnn", OnPictureImage<kIcon>, nullptr},
                                            {"Animation", "", Nothing, kAnimationTable},
                                            END_ROW(OnWaitIconEnd)};

const DefStatementEntry kSkinTable[] = {{"Option", "*", OnSkinOption, nullptr},
                                        {"ImageSet", "s", OnImageSet, nullptr},
                                        {"MessageWindow", "", OnMessageWindow, kMessageWindowTable},
                                        {"NameWindow", "", OnNameWindow, kNameWindowTable},
                                        {"WaitIcon", "i", OnWaitIcon, kWaitIconTable},
                                        END_ROW(OnSkinEnd)};

// Only Skin blocks may stand at the top level. There is no enclosing block, so the table has no
// end row.
const DefStatementEntry kRootTable[] = {{"Skin", "s", OnSkin, kSkinTable}, {}};

void LogParserMessage(const SourcePos* at, const char* text, void*) {
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    LogMsgBox(at, nullptr, 16, nullptr, "%s", text);
}

}  // namespace

namespace AdvWindow {

CSkinDatabase g_SkinDatabase;

CSkinDatabase::CSkinData::~CSkinData() = default;

HRESULT CSkinDatabase::CSkinData::Assign(const CSkinInfo* skin, const char* name) {
    // The name must fit with its terminator. The bounded length test does not read past the size
    // of the field, even when the given name is longer.
    if (name == nullptr || strnlen(name, sizeof name_) >= sizeof name_)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = CopyFrom(skin);
    if (FAILED(hr)) return hr;
    // Copied only after the contents were taken over, so a failed copy does not rename the skin.
    std::memcpy(name_, name, std::strlen(name) + 1);
    return S_OK;
}

CSkinDatabase::CSkinDatabase() = default;
// Defined here and not in the header because deleting the parse state needs its full type, which
// only this file has.
CSkinDatabase::~CSkinDatabase() = default;

HRESULT CSkinDatabase::Parse(const BYTE* data, HANDLE file, DWORD size, bool binaryForm) {
    // A load replaces the earlier contents; it does not add to them.
    Clear();
    parseState_.reset(new (std::nothrow) SkinParseState);
    if (parseState_ == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The data pointer decides the source: memory if it is set, otherwise the file handle. The
    // database itself is the context from which each handler gets its parse state.
    HRESULT hr = data != nullptr
                     ? ParseDefMemory(data, size, binaryForm, kRootTable, LogParserMessage, this)
                     : ParseDefFile(file, size, binaryForm, kRootTable, LogParserMessage, this);
    // Skins read before the error remain in the list until the next load or Clear.
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    parseState_.reset();
    return S_OK;
}

HRESULT CSkinDatabase::Load(HANDLE file, DWORD size, bool binaryForm) {
    return Parse(nullptr, file, size, binaryForm);
}

HRESULT CSkinDatabase::LoadMemory(const BYTE* data, DWORD size, bool binaryForm) {
    // A null pointer has to be refused here, because Parse would take it as a request to read from
    // a file.
    if (data == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return Parse(data, nullptr, size, binaryForm);
}

// Ends the life of all skins, so pointers obtained from FindSkin or AddSkin must not be used
// afterwards.
void CSkinDatabase::Clear() {
    parseState_.reset();
    skins_.clear();
    imageSetNames_.clear();
}

// Compares names byte for byte, so case matters. The output is written only on a match, which lets
// callers preset it. An index stays good until Clear, since skins are only appended.
DWORD CSkinDatabase::FindSkin(const char* name, const CSkinData** out) const {
    if (name == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return kNotFound;
    }
    for (size_t i = 0; i < skins_.size(); ++i)
        if (std::strcmp(skins_[i]->GetName(), name) == 0) {
            if (out != nullptr) *out = skins_[i].get();
            return static_cast<DWORD>(i);
        }
    return kNotFound;
}

DWORD CSkinDatabase::FindSkin(const char* name, CSkinData** out) {
    const CSkinData* found = nullptr;
    const DWORD index = static_cast<const CSkinDatabase*>(this)->FindSkin(name, &found);
    // Casting the const away is allowed, as this overload runs on a database that is not const.
    // When nothing was found the caller's pointer is left alone.
    if (out != nullptr && found != nullptr) *out = const_cast<CSkinData*>(found);
    return index;
}

CSkinData* CSkinDatabase::AddSkin(const char* name, DWORD* outIndex) {
    // A null, overlong or already used name yields a null pointer and no new entry.
    if (name == nullptr || strnlen(name, kSkinImageSetNameSize) >= kSkinImageSetNameSize ||
        FindSkin(name, static_cast<const CSkinData**>(nullptr)) != kNotFound) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    auto skin = std::unique_ptr<CSkinData>(new (std::nothrow) CSkinData);
    // Each skin begins as a copy of the same blank skin, so values its definition leaves out do
    // not depend on the skins before it.
    if (skin == nullptr || FAILED(skin->Assign(&blankSkin_, name))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    // Added only when complete, so a failure above leaves the list unchanged.
    skins_.push_back(std::move(skin));
    if (outIndex != nullptr) *outIndex = static_cast<DWORD>(skins_.size() - 1);
    return skins_.back().get();
}

const char* CSkinDatabase::GetImageSetName(DWORD index) const {
    if (index >= imageSetNames_.size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    // Points into the stored string, so it should not be kept across a call that adds a name or
    // clears the list.
    return imageSetNames_[index].c_str();
}

// Unlike skin names, image set names are compared without regard to case, so Main and MAIN are one
// set and the spelling first added is kept.
DWORD CSkinDatabase::FindImageSet(const char* name) const {
    if (name == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return kNotFound;
    }
    for (size_t i = 0; i < imageSetNames_.size(); ++i)
        if (CompareStringA(0x400, NORM_IGNORECASE, imageSetNames_[i].c_str(), -1, name, -1) ==
            CSTR_EQUAL)
            return static_cast<DWORD>(i);
    return kNotFound;
}

DWORD CSkinDatabase::AddImageSet(const char* name) {
    const DWORD found = FindImageSet(name);
    // A known name returns its existing index. A null name has come back from the search as
    // kNotFound, and the second test passes that on instead of storing it.
    if (found != kNotFound || name == nullptr) return found;
    imageSetNames_.emplace_back(name);
    return static_cast<DWORD>(imageSetNames_.size() - 1);
}

}  // namespace AdvWindow
