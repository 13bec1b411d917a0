#include "games/sprite_sequence.h"

#include <cstdio>
#include <new>

#include "core/report.h"
#include "data/cd3_archive.h"
#include "platform/kernel/cp932_literal.h"

namespace {

const char* const kSeqNotFound = KQ_CP932("ファイルが見つかりません: \"%s\"");
const char* const kSeqNoImage = KQ_CP932("%s: SPRITE_IMAGE 命令が見つかりません");
const char* const kSeqShortCell =
    KQ_CP932("%s: このファイルは完結していません: SPRITE_CELL 命令不足");
const char* const kSeqShortBegin =
    KQ_CP932("%s: このファイルは完結していません: SPRITE_TIMELINE_BEGIN 命令不足");
const char* const kSeqNoCell = KQ_CP932("%s: SPRITE_CELL 命令が見つかりません。");
const char* const kSeqShortEnd =
    KQ_CP932("%s: このファイルは完結していません: SPRITE_TIMELINE_END 命令不足");
const char* const kSeqTwoLoops = KQ_CP932("%s: SPRITE_TIMELINE_LOOP 命令は一つまでです");
const char* const kSeqNoEnd =
    KQ_CP932("%s: 次の命令が見つかりません: SPRITE_TIMELINE_END, SPRITE_TIMELINE_LOOP");
const char* const kSeqNoMemory = KQ_CP932("%s: メモリを確保できません");
const char* const kSeqBadSize = KQ_CP932("%s: データの大きさが正しくありません");
const char* const kSeqImageCount = KQ_CP932("%s: SPRITE_IMAGE の画像は 1 から 5 つまでです");
const char* const kSeqImageName = KQ_CP932("%s: SPRITE_IMAGE の画像名が長すぎます");
const char* const kSeqCellImage = KQ_CP932("%s: SPRITE_CELL の画像番号が正しくありません");
const char* const kSeqEntryGroup =
    KQ_CP932("%s: SPRITE_TIMELINE のセル グループ番号が正しくありません");
const char* const kSeqEmptyTimeline = KQ_CP932("%s: SPRITE_TIMELINE が空です");
const char* const kSeqLoopPlace = KQ_CP932("%s: SPRITE_TIMELINE_LOOP の位置が正しくありません");

HRESULT SeqFail(std::string* message, const char* format, const char* fileName,
                HRESULT hr = E_BAD_RECORD) {
    char text[512];
    std::snprintf(text, sizeof(text), format, fileName);
    *message = text;
    return hr;
}

}  // namespace

bool FormatSequenceFileName(const char* name, char (&out)[64]) {
    const int n = std::snprintf(out, sizeof(out), "%s.Sprite7734.cd3", name);
    return n > 0 && n < static_cast<int>(sizeof(out));
}

void CSequence7734::Clear() {
    reader_.Release();
    FreeTables();
}

void CSequence7734::FreeTables() {
    // Swapped with empty tables, as clear() would keep their storage.
    decltype(imageNames_)().swap(imageNames_);
    decltype(cells_)().swap(cells_);
    decltype(groupStart_)().swap(groupStart_);
    decltype(timeline_)().swap(timeline_);
    loopIndex_ = 0;
}

HRESULT CSequence7734::Load(const char* fileName) {
    Clear();
    const HRESULT hr = LoadCd3FromArchive(&reader_, fileName, kSequenceArchive);
    if (FAILED(hr)) {
        Clear();
        if (hr == E_FILE_NOT_FOUND) {
            Report(SOURCE_POS, REPORT_ERROR, kSeqNotFound, fileName);
            return hr;
        }
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return ParseLoaded(fileName);
}

HRESULT CSequence7734::LoadFromMemory(const BYTE* data, DWORD size, const char* fileName) {
    Clear();
    const HRESULT hr = reader_.LoadFromMemory(data, size);
    if (FAILED(hr)) {
        Clear();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return ParseLoaded(fileName);
}

HRESULT CSequence7734::ParseLoaded(const char* fileName) {
    std::string message;
    const HRESULT hr = Parse(reader_, fileName, &message);
    if (FAILED(hr)) {
        Clear();
        Report(SOURCE_POS, REPORT_ERROR, "%s", message.c_str());
    }
    return hr;
}

HRESULT CSequence7734::Parse(const CCdReader3Factor& reader, const char* fileName,
                             std::string* message) {
    FreeTables();
    try {
        return ParseRecords(reader, fileName, message);
    } catch (const std::bad_alloc&) {
        FreeTables();
        return SeqFail(message, kSeqNoMemory, fileName, E_OUTOFMEMORY);
    }
}

HRESULT CSequence7734::ParseRecords(const CCdReader3Factor& reader, const char* fileName,
                                    std::string* message) {
    CCdReader31 cursor;
    cursor.Attach(&reader);
    if (cursor.GetCurrentEntry() == nullptr || cursor.GetRecordId() != kSeqImageRecord)
        return SeqFail(message, kSeqNoImage, fileName);
    const DWORD at101 = cursor.GetIndexWord(1);
    if (cursor.Next() == 1) return SeqFail(message, kSeqShortCell, fileName);

    std::vector<DWORD> groupOffsets;
    for (;;) {
        const DWORD id = cursor.GetRecordId();
        if (id == kSeqTimelineBegin) {
            if (groupOffsets.empty()) return SeqFail(message, kSeqNoCell, fileName);
            break;
        }
        if (id != kSeqCellRecord) return SeqFail(message, kSeqNoCell, fileName);
        groupOffsets.push_back(cursor.GetIndexWord(1));
        if (cursor.Next() == 1) return SeqFail(message, kSeqShortBegin, fileName);
    }
    const DWORD at201 = cursor.GetIndexWord(1);
    if (cursor.Next() == 1) return SeqFail(message, kSeqShortEnd, fileName);

    bool looped = false;
    DWORD at203 = 0;
    DWORD at202 = 0;
    for (;;) {
        const DWORD id = cursor.GetRecordId();
        if (id == kSeqTimelineLoop) {
            if (looped) return SeqFail(message, kSeqTwoLoops, fileName);
            looped = true;
            at203 = cursor.GetIndexWord(1);
            if (cursor.Next() == 1) return SeqFail(message, kSeqShortEnd, fileName);
            continue;
        }
        if (id == kSeqTimelineEnd) {
            at202 = cursor.GetIndexWord(1);
            break;
        }
        return SeqFail(message, kSeqNoEnd, fileName);
    }

    // Each record's data runs to the next record's offset: they must follow one another inside
    // the pool and hold whole entries.
    const DWORD pool = reader.GetDataPoolSize();
    std::vector<DWORD> chain{at101};
    chain.insert(chain.end(), groupOffsets.begin(), groupOffsets.end());
    chain.push_back(at201);
    if (looped) chain.push_back(at203);
    chain.push_back(at202);
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (chain[i] < chain[i - 1]) return SeqFail(message, kSeqBadSize, fileName);
    if (at202 > pool) return SeqFail(message, kSeqBadSize, fileName);
    if ((groupOffsets[0] - at101) % kSeqImageEntrySize != 0)
        return SeqFail(message, kSeqBadSize, fileName);
    for (std::size_t g = 0; g < groupOffsets.size(); ++g) {
        const DWORD end = g + 1 < groupOffsets.size() ? groupOffsets[g + 1] : at201;
        if ((end - groupOffsets[g]) % kSeqCellSize != 0)
            return SeqFail(message, kSeqBadSize, fileName);
    }
    if ((at202 - at201) % kSeqTimelineEntrySize != 0 ||
        (looped && (at203 - at201) % kSeqTimelineEntrySize != 0))
        return SeqFail(message, kSeqBadSize, fileName);

    const DWORD imageCount = (groupOffsets[0] - at101) / kSeqImageEntrySize;
    const DWORD timelineCount = (at202 - at201) / kSeqTimelineEntrySize;
    if (imageCount < 1 || imageCount > kSeqMaxImages)
        return SeqFail(message, kSeqImageCount, fileName);
    if (timelineCount == 0) return SeqFail(message, kSeqEmptyTimeline, fileName);
    const DWORD loopIndex = looped ? (at203 - at201) / kSeqTimelineEntrySize + 1 : 0;
    if (loopIndex > timelineCount) return SeqFail(message, kSeqLoopPlace, fileName);

    // The tables are taken whole before they are filled.
    imageNames_.reserve(imageCount);
    cells_.reserve((at201 - groupOffsets[0]) / kSeqCellSize);
    groupStart_.reserve(groupOffsets.size() + 1);
    timeline_.reserve(timelineCount);
    const BYTE* data = reader.GetDataPool();
    for (DWORD i = 0; i < imageCount; ++i) {
        const BYTE* entry = data + at101 + kSeqImageEntrySize * i;
        if (entry[0] > kSeqImageEntrySize - 1) return SeqFail(message, kSeqImageName, fileName);
        imageNames_.emplace_back(reinterpret_cast<const char*>(entry + 1), entry[0]);
    }
    for (std::size_t g = 0; g < groupOffsets.size(); ++g) {
        groupStart_.push_back(static_cast<DWORD>(cells_.size()));
        const DWORD end = g + 1 < groupOffsets.size() ? groupOffsets[g + 1] : at201;
        for (DWORD at = groupOffsets[g]; at < end; at += kSeqCellSize) {
            const BYTE* p = data + at;
            SSequenceCell cell;
            cell.image = ReadLE16(p);
            cell.width = ReadLE16(p + 2);
            cell.height = ReadLE16(p + 4);
            cell.srcX = ReadLE16(p + 6);
            cell.srcY = ReadLE16(p + 8);
            cell.offsetX = static_cast<SHORT>(ReadLE16(p + 10));
            cell.offsetY = static_cast<SHORT>(ReadLE16(p + 12));
            if (cell.image < 1 || cell.image > imageCount) {
                imageNames_.clear();
                cells_.clear();
                groupStart_.clear();
                return SeqFail(message, kSeqCellImage, fileName);
            }
            cells_.push_back(cell);
        }
    }
    groupStart_.push_back(static_cast<DWORD>(cells_.size()));
    // The entries run from 201 to 202, across the loop marker, which has no data of its own.
    for (DWORD at = at201; at < at202; at += kSeqTimelineEntrySize) {
        const SSequenceEntry entry{ReadLE16(data + at), ReadLE16(data + at + 2)};
        if (entry.cellGroup < 1 || entry.cellGroup > groupOffsets.size()) {
            imageNames_.clear();
            cells_.clear();
            groupStart_.clear();
            timeline_.clear();
            return SeqFail(message, kSeqEntryGroup, fileName);
        }
        timeline_.push_back(entry);
    }
    loopIndex_ = loopIndex;
    return S_OK;
}

const SSequenceCell* CSequence7734::GetCells(DWORD group, DWORD* count) const {
    *count = 0;
    if (group < 1 || group >= groupStart_.size()) return nullptr;
    *count = groupStart_[group] - groupStart_[group - 1];
    return cells_.data() + groupStart_[group - 1];
}

BOOL CSequence7734::GetLoop(DWORD* index) const {
    if (loopIndex_ == 0) return FALSE;
    *index = loopIndex_;
    return TRUE;
}

void CSequenceCursor::Start(DWORD now, const CSequence7734* sequence) {
    sequence_ = sequence;
    state_ = State::Start;
    Run(now);
}

void CSequenceCursor::Run(DWORD now) {
    while (Step(now)) {
    }
}

bool CSequenceCursor::Step(DWORD now) {
    switch (state_) {
        case State::Idle:
            return false;
        case State::Start:
            startTime_ = now;
            index_ = 1;
            state_ = sequence_ != nullptr && sequence_->GetTimelineCount() > 0 ? State::Play
                                                                               : State::Idle;
            return false;
        case State::Play:
            break;
    }
    DWORD elapsed = now - startTime_;
    const DWORD duration = sequence_->GetTimelineEntry(index_).duration;
    if (elapsed < duration) return false;
    elapsed -= duration;
    if (index_ < sequence_->GetTimelineCount()) {
        ++index_;
        startTime_ = now - elapsed;
        return true;
    }
    DWORD loop = 0;
    if (sequence_->GetLoop(&loop)) {
        index_ = loop;
        startTime_ = now - elapsed;
    } else {
        state_ = State::Idle;
    }
    return false;
}

DWORD CSequenceCursor::CurrentGroup() const {
    if (sequence_ == nullptr || index_ < 1 || index_ > sequence_->GetTimelineCount()) return 0;
    return sequence_->GetTimelineEntry(index_).cellGroup;
}
