#include "text/text_utility.h"

#include <cstring>
#include <string_view>

#include "core/report.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"

namespace {

constexpr std::size_t kLimit = kNameTagOutputSize - 1;
constexpr std::string_view kTagFirst = KQ_CP932("●●●");
constexpr std::string_view kTagSecond = KQ_CP932("■■■");

// Bytes of the character at p (1 or 2) in text that ends at end; 0 at the end. A lead byte
// followed by nothing (or the terminator) is a character of its own.
std::size_t CharLength(const char* p, const char* end) {
    if (p >= end) return 0;
    if (platform::IsCp932LeadByte(static_cast<unsigned char>(*p)) && p + 1 < end && p[1] != '\0')
        return 2;
    return 1;
}

// The longest prefix of at most limit bytes of the text [p, p + n) that ends on a character
// boundary.
std::size_t WholeChars(const char* p, std::size_t n, std::size_t limit) {
    std::size_t used = 0;
    while (used < n) {
        const std::size_t step = CharLength(p + used, p + n);
        if (used + step > limit) break;
        used += step;
    }
    return used;
}

class BoundedOutput {
public:
    explicit BoundedOutput(char* out) : out_(out) {}
    // Appends as much as fits, whole characters only; false once the output is full.
    bool Append(const char* p, std::size_t n) {
        if (full_) return false;
        std::size_t room = kLimit - used_;
        std::size_t take = n <= room ? n : WholeChars(p, n, room);
        std::memcpy(out_ + used_, p, take);
        used_ += take;
        if (take < n) full_ = true;
        return !full_;
    }
    void Terminate() { out_[used_] = '\0'; }

private:
    char* out_;
    std::size_t used_ = 0;
    bool full_ = false;
};

}  // namespace

void ReplaceNameTags(char* out, const char* text, INT length) {
    if (out == nullptr || text == nullptr || length < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // The text up to its terminator, at most 1024 bytes, whole characters.
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(length) && text[n] != '\0') ++n;
    char work[kNameTagOutputSize];
    const std::size_t kept = WholeChars(text, n, kLimit);
    std::memcpy(work, text, kept);
    work[kept] = '\0';

    char first[7] = {}, second[7] = {};
    GetGlobalSaveData()->GetFirstNamePart(first, sizeof first);
    GetGlobalSaveData()->GetSecondNamePart(second, sizeof second);
    const struct {
        std::string_view tag;
        const char* name;
    } table[] = {{kTagFirst, first}, {kTagSecond, second}};

    BoundedOutput output(out);
    const char* p = work;
    const char* end = work + kept;
    const char* copied = p;
    while (p < end) {
        const std::string_view rest(p, static_cast<std::size_t>(end - p));
        const char* name = nullptr;
        std::size_t tagLength = 0;
        for (const auto& entry : table)
            if (rest.substr(0, entry.tag.size()) == entry.tag) {
                name = entry.name;
                tagLength = entry.tag.size();
                break;
            }
        if (name == nullptr) {
            p += CharLength(p, end);
            continue;
        }
        if (!output.Append(copied, static_cast<std::size_t>(p - copied)) ||
            !output.Append(name, std::strlen(name))) {
            output.Terminate();
            return;
        }
        p += tagLength;
        copied = p;
    }
    output.Append(copied, static_cast<std::size_t>(end - copied));
    output.Terminate();
}

DWORD CountDbcsChars(const char* text, INT length) {
    if (text == nullptr || length < 0) return 0;
    const char* end = text + length;
    DWORD count = 0;
    for (const char* p = text; p < end && *p != '\0';) {
        // A lead byte takes the next byte with it unless that is the terminator.
        p += platform::IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
        ++count;
    }
    return count;
}

DWORD GetAutoWaitTime(DWORD charCount) {
    const CGameSystemInf* settings = GetGameSystemInf();
    return settings->GetAutoCharWait() * charCount + settings->GetAutoPageWait();
}

CTextAlpha::~CTextAlpha() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    count1_ = count2_ = 0;
}
