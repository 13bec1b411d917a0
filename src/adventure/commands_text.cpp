/*
 * Turns a text command's script entries into a CSelaWork_Text. The command entry gives the numbers
 * of lines and rubies, a first pass over the argument entries collects their aux words, and
 * CParamCtrl3 then fetches the values. The results go into out piece by piece, so after a failure
 * it may be partly filled.
 */
#include "adventure/commands_text.h"

#include <algorithm>

#include "core/report.h"
#include "data/ruby_record.h"

namespace AdvPart {

namespace {

constexpr DWORD kMessageRecordSize = 8;
constexpr DWORD kEntrySize = 8;

// Bytes of the script's data pool from address on (0 outside the pool).
DWORD PoolBytesFrom(CParamAccess3* params, const BYTE* address) {
    const CCdReader3Factor* reader = params->GetCursor().GetReader();
    if (reader == nullptr || address == nullptr) return 0;
    const BYTE* pool = reader->GetDataPool();
    const DWORD size = reader->GetDataPoolSize();
    // The pool's end counts as outside: in a pool of 100 bytes, offset 96 gives 4 and offset 100
    // gives 0.
    if (pool == nullptr || address < pool || address >= pool + size) return 0;
    return static_cast<DWORD>(pool + size - address);
}

}  // namespace

HRESULT ReadTextArguments(CParamAccess3* params, CSelaWork_Text* out) {
    if (params == nullptr || out == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CCdReader31& cursor = params->GetCursor();
    const DWORD argumentCount = cursor.GetEntryWord(1);
    const DWORD value = cursor.GetIndexWord(1);
    const DWORD lineCount = value & 0xFFFF, rubyCount = value >> 16;
    // Passing this check also guarantees at least one argument, which the read of aux[0] relies
    // on.
    if (argumentCount != 1 + lineCount + rubyCount)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);

    // The aux words of the argument entries: the name flag on the first, the record's size on
    // each ruby.
    std::vector<WORD> aux(argumentCount);
    const DWORD position = params->GetPosition();
    for (DWORD i = 0; i < argumentCount; ++i) {
        // The command entry itself takes the first 8 bytes, so argument 0 lies at position + 8 and
        // argument 1 at position + 16.
        params->SetPosition(position + kEntrySize * (i + 1));
        aux[i] = params->GetEntryWord(1);
    }
    // The position goes back to the command entry because args works on the same accessor.
    params->SetPosition(position);
    const WORD nameWord = aux[0];

    CParamCtrl3 args(params);
    HRESULT hr = args.Setup(argumentCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    out->argumentCount = argumentCount;
    out->flags = kTextHasVoice | (nameWord != 0 ? kTextHasName : 0);

    const auto* record = reinterpret_cast<const BYTE*>(args.GetString(0));
    if (args.GetType(0) != PARAM_DATA || PoolBytesFrom(params, record) < kMessageRecordSize)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    out->messageIndex = ReadLE32(record);
    out->voiceId = ReadLE32(record + 4);

    out->lines.clear();
    for (DWORD i = 0; i < lineCount; ++i) {
        const char* text = args.GetString(1 + i);
        // A null text still adds an empty line, so the line count and the numbering stay as the
        // script gave them.
        out->lines.emplace_back(text != nullptr ? text : "");
    }

    for (DWORD i = 0; i < rubyCount; ++i) {
        const DWORD index = 1 + lineCount + i;
        const auto* data = reinterpret_cast<const BYTE*>(args.GetString(index));
        if (args.GetType(index) != PARAM_DATA)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        RubyRecord ruby;
        // The aux word is only the size the script states, so the pool's remaining bytes cap it:
        // 40 stated with 24 left gives 24.
        const DWORD available = std::min<DWORD>(aux[index], PoolBytesFrom(params, data));
        hr = ParseRubyRecord(data, available, &ruby, nullptr);
        if (FAILED(hr)) return hr;
        const std::string& text = ruby.text;  // the buffer keeps its own copy
        STextRubyInfo info{};
        info.id = 0;
        // The record counts lines and columns from 1, the buffer from 0.
        info.line = static_cast<WORD>(ruby.line - 1);
        info.position = static_cast<WORD>(ruby.column - 1);
        info.baseLength = static_cast<WORD>(ruby.baseLength);
        info.flags = static_cast<WORD>(ruby.kind > kRubyKindLast ? kRubyKindLast : ruby.kind);
        info.text = text.data();
        info.textLength = static_cast<DWORD>(text.size());
        hr = out->rubies.Add(&info);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

}  // namespace AdvPart
