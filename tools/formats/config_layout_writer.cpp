#include "formats/config_layout_writer.h"

#include "platform/kernel/cp932_literal.h"

namespace kqtools {

namespace {

RcCell Part(LONG dx, LONG dy, LONG srcX, LONG srcY, LONG w, LONG h) {
    return RcCell{dx, dy, srcX, srcY, w, h};
}

RcItemForm Frame(LONG srcY) {
    RcItemForm f;
    f.left = f.right = f.top = f.bottom = 8;
    f.hCenter = f.vCenter = 16;
    const LONG col[3] = {0, 8, 24}, row[3] = {srcY, srcY + 8, srcY + 24};
    const int partCol[9] = {0, 2, 0, 2, 1, 1, 0, 2, 1}, partRow[9] = {0, 0, 2, 2, 0, 2, 1, 1, 1};
    for (int p = 0; p < 9; ++p) f.parts[p] = {col[partCol[p]], row[partRow[p]], p == 8 ? 0x11u : 0u};
    return f;
}

}  // namespace

ConfigLayoutDesc DemoConfigLayout() {
    ConfigLayoutDesc d;
    d.frameA = Frame(0);
    d.frameB = Frame(32);
    d.frameC = Frame(64);
    d.groups[0] = {Part(40, 24, 0, 96, 200, 24)};
    d.groups[1] = {Part(40, 520, 0, 120, 200, 16)};
    d.groups[2] = {Part(40, 452, 0, 136, 16, 16)};
    d.groups[3] = {Part(80, 100, 0, 152, 64, 16), Part(80, 300, 0, 152, 64, 16)};
    const char* const helps[4] = {KQ_CP932("設定を初期状態に戻します。"),
                                  KQ_CP932("変更を破棄して閉じます。"),
                                  KQ_CP932("変更を適用して閉じます。"),
                                  KQ_CP932("環境設定を開きます。")};
    for (int b = 0; b < 4; ++b) {
        auto& button = d.buttons[b];
        button = {700, 420 + 26 * b, 120, 24, {}, helps[b]};
        for (int s = 0; s < 4; ++s) button.parts[s] = Part(0, 0, 256 + 120 * (s % 2), 24 * b + 96 * (s / 2), 120, 24);
    }
    d.tabX = 60;
    d.tabY = 60;
    d.tabHeight = 28;
    d.tabSpacing = 4;
    const char* const tabHelps[2] = {KQ_CP932("基本の設定です。"), KQ_CP932("キャラクターごとの音声の設定です。")};
    for (int p = 0; p < 2; ++p) {
        for (int s = 0; s < 4; ++s) d.pages[p].tab[s] = Part(0, 0, 512 + 100 * p, 28 * s, 100, 28);
        d.pages[p].help = tabHelps[p];
    }
    for (int s = 0; s < 4; ++s) {
        d.sliderTrack[s] = Part(0, 0, 0, 200 + 8 * s, 200, 8);
        d.sliderThumb[s] = Part(0, 0, 200, 200 + 16 * s, 12, 16);
        d.checkBase[s] = Part(0, 0, 224, 200 + 16 * s, 16, 16);
        d.checkMark[s] = Part(0, 0, 240, 200 + 16 * s, 16, 16);
    }
    for (int i = 0; i < 4; ++i) {
        auto& s = d.sliders[i];
        const LONG y = 120 + 40 * i;
        s.first = {300, y, 24, 16, {}};
        s.second = {560, y, 24, 16, {}};
        for (int k = 0; k < 4; ++k) {
            s.first.parts[k] = Part(0, 0, 256, 272 + 16 * k, 24, 16);
            s.second.parts[k] = Part(0, 0, 280, 272 + 16 * k, 24, 16);
        }
        s.trackX = 330;
        s.trackY = y + 4;
        s.trackW = 220;
        s.trackH = 8;
    }
    for (int r = 0; r < 2; ++r)
        for (int o = 0; o < 3; ++o) {
            ConfigLayoutDesc::Option option{300 + 90 * o, 300 + 30 * r, 80, 20, {}};
            for (int k = 0; k < 8; ++k) option.parts[k] = Part(0, 0, 320 + 80 * (k % 2), 272 + 20 * (k / 2), 80, 20);
            d.radios[r].push_back(option);
        }
    for (int c = 0; c < 15; ++c)
        d.basic[c] = {80, 110 + 20 * c, 200, 18, KQ_CP932("この項目の説明です。")};
    d.voiceX = 80;
    d.voiceY = 110;
    d.voicePitch = 28;
    d.voice[0] = {300, 110, 20, 20, KQ_CP932("この声を聞くかどうかです。")};
    d.voice[1] = {340, 110, 260, 20, KQ_CP932("この声の大きさです。")};
    d.helpX = 60;
    d.helpY = 470;
    d.helpW = 620;
    d.helpH = 60;
    return d;
}

bool BuildConfigLayout(const ConfigLayoutDesc& d, std::vector<BYTE>* out, std::string* error) {
    RcInfoWriter writer;
    RcRecord& head = writer.AddRecord();
    head.Form(d.frameA);
    for (const auto& group : d.groups) writer.AddRecord().Cells(group);
    RcRecord& rest = writer.AddRecord();
    rest.Form(d.frameB);
    rest.Form(d.frameC);
    bool ok = true;
    for (const auto& b : d.buttons) {
        for (LONG v : {b.x, b.y, b.w, b.h}) rest.I32(v);
        rest.Cells({b.parts[0], b.parts[1], b.parts[2], b.parts[3]});
        ok &= rest.Text(b.help);
    }
    for (LONG v : {d.tabX, d.tabY, d.tabHeight, d.tabSpacing}) rest.I32(v);
    for (const auto& p : d.pages) {
        rest.Cells({p.tab[0], p.tab[1], p.tab[2], p.tab[3]});
        ok &= rest.Text(p.help);
    }
    for (const RcCell& c : d.sliderTrack) rest.Cell(c);
    for (const RcCell& c : d.sliderThumb) rest.Cell(c);
    auto area = [&rest](const ConfigLayoutDesc::Area& a) {
        for (LONG v : {a.x, a.y, a.w, a.h}) rest.I32(v);
        for (const RcCell& c : a.parts) rest.Cell(c);
    };
    for (const auto& s : d.sliders) {
        area(s.first);
        area(s.second);
        for (LONG v : {s.trackX, s.trackY, s.trackW, s.trackH}) rest.I32(v);
    }
    rest.U8(d.checkBoxHasBase);
    for (const RcCell& c : d.checkBase) rest.Cell(c);
    for (const RcCell& c : d.checkMark) rest.Cell(c);
    for (const auto& radio : d.radios) {
        rest.U8(static_cast<BYTE>(radio.size()));
        for (const auto& o : radio) {
            for (LONG v : {o.x, o.y, o.w, o.h}) rest.I32(v);
            for (const RcCell& c : o.parts) rest.Cell(c);
        }
    }
    for (const auto& c : d.basic) {
        for (LONG v : {c.x, c.y, c.w, c.h}) rest.I32(v);
        ok &= rest.Text(c.help);
    }
    for (LONG v : {d.voiceX, d.voiceY, d.voicePitch}) rest.I32(v);
    for (const auto& c : d.voice) {
        for (LONG v : {c.x, c.y, c.w, c.h}) rest.I32(v);
        ok &= rest.Text(c.help);
    }
    if (!d.withoutHelpRect)
        for (LONG v : {d.helpX, d.helpY, d.helpW, d.helpH}) rest.I32(v);
    if (!ok) {
        if (error != nullptr) *error = "a help text of more than 255 bytes";
        return false;
    }
    if (d.extraRecord) writer.AddRecord().U32(0);
    return writer.Build(out, error);
}

}  // namespace kqtools
