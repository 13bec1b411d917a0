/*
 * Turns a sprite's sequence file into flat tables and plays its timeline against a clock value
 * passed in by the caller. Loading first collects the records' pool offsets in a SequenceLayout,
 * then checks them, and only then copies names, cells and entries, so the copying relies on the
 * checked bounds. A failure travels up as a message text, empties the tables and is reported by
 * ParseLoaded. Images, cell groups and timeline entries are numbered from 1, which leaves 0 to
 * mean none. CSequenceCursor holds only a pointer to its sequence, which must stay loaded while it
 * plays.
 */
#include "games/sprite_sequence.h"

#include <cstdio>
#include <new>

#include "core/report.h"
#include "data/cd3_archive.h"
#include "platform/kernel/cp932_literal.h"

namespace {

// Each of these texts takes the file name as its single %s; a new one must do the same.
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

// Text beyond 511 bytes is cut off, so a long file name cannot overrun the buffer.
HRESULT SeqFail(std::string* message, const char* format, const char* fileName,
                HRESULT hr = E_BAD_RECORD) {
    char text[512];
    std::snprintf(text, sizeof(text), format, fileName);
    *message = text;
    return hr;
}

// Where a sequence file's records put their data in the pool: the image list (record 101), one
// cell group per cell record (102), the timeline's first entry (201), its loop point (203, when
// it loops) and its end (202).
struct SequenceLayout {
    // All positions are byte offsets into the data pool.
    DWORD images = 0;
    std::vector<DWORD> groups;
    DWORD timeline = 0;
    bool looped = false;
    DWORD loop = 0;
    DWORD end = 0;

    // The file states no counts: they follow from the distance between neighbouring offsets. The
    // subtractions are unsigned and groups[0] must exist, so these hold only after ReadRecordOrder
    // and CheckLayout have succeeded.
    DWORD ImageCount() const { return (groups[0] - images) / kSeqImageEntrySize; }
    DWORD TimelineCount() const { return (end - timeline) / kSeqTimelineEntrySize; }
    // The 1-based entry the timeline loops to; 0 when it does not loop.
    DWORD LoopIndex() const { return looped ? (loop - timeline) / kSeqTimelineEntrySize + 1 : 0; }
    // The end of cell group g's data: the next group's start, or the timeline's.
    DWORD GroupEnd(std::size_t g) const { return g + 1 < groups.size() ? groups[g + 1] : timeline; }
};

// Walks the records in the order the file must hold them: the image record, one or more cell
// records, the timeline's beginning, at most one loop and the end. The failure's text, or null.
const char* ReadRecordOrder(CCdReader31* cursor, SequenceLayout* layout) {
    if (cursor->GetCurrentEntry() == nullptr || cursor->GetRecordId() != kSeqImageRecord)
        return kSeqNoImage;
    layout->images = cursor->GetIndexWord(1);
    // A result of 1 from Next is taken as the end of the records.
    if (cursor->Next() == 1) return kSeqShortCell;
    for (;;) {
        const DWORD id = cursor->GetRecordId();
        if (id == kSeqTimelineBegin) {
            // This guarantees at least one group on success, which the later uses of groups[0]
            // depend on.
            if (layout->groups.empty()) return kSeqNoCell;
            break;
        }
        if (id != kSeqCellRecord) return kSeqNoCell;
        layout->groups.push_back(cursor->GetIndexWord(1));
        if (cursor->Next() == 1) return kSeqShortBegin;
    }
    layout->timeline = cursor->GetIndexWord(1);
    if (cursor->Next() == 1) return kSeqShortEnd;
    // The loop record may stand only between the beginning and the end. Reading stops at the end
    // record, and whatever follows it is not looked at.
    for (;;) {
        const DWORD id = cursor->GetRecordId();
        if (id == kSeqTimelineLoop) {
            if (layout->looped) return kSeqTwoLoops;
            layout->looped = true;
            layout->loop = cursor->GetIndexWord(1);
            if (cursor->Next() == 1) return kSeqShortEnd;
            continue;
        }
        if (id != kSeqTimelineEnd) return kSeqNoEnd;
        layout->end = cursor->GetIndexWord(1);
        return nullptr;
    }
}

// Each record's data runs to the next record's offset: they must follow one another inside the
// pool and hold whole entries, with one to five images and a timeline that is not empty and
// loops to one of its entries. The failure's text, or null.
const char* CheckLayout(const SequenceLayout& layout, DWORD pool) {
    // The offsets are lined up in the order their data must have in the pool, with the loop point
    // inside the timeline.
    std::vector<DWORD> chain{layout.images};
    chain.insert(chain.end(), layout.groups.begin(), layout.groups.end());
    chain.push_back(layout.timeline);
    if (layout.looped) chain.push_back(layout.loop);
    chain.push_back(layout.end);
    // Offsets 0, 40, 30 fail at the 30. Equal neighbours pass, so a cell group may be empty. After
    // this test none of the subtractions below can wrap around.
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (chain[i] < chain[i - 1]) return kSeqBadSize;
    // As the offsets never descend, checking the last one bounds them all.
    if (layout.end > pool) return kSeqBadSize;
    if ((layout.groups[0] - layout.images) % kSeqImageEntrySize != 0) return kSeqBadSize;
    for (std::size_t g = 0; g < layout.groups.size(); ++g)
        if ((layout.GroupEnd(g) - layout.groups[g]) % kSeqCellSize != 0) return kSeqBadSize;
    if ((layout.end - layout.timeline) % kSeqTimelineEntrySize != 0 ||
        (layout.looped && (layout.loop - layout.timeline) % kSeqTimelineEntrySize != 0))
        return kSeqBadSize;
    const DWORD imageCount = layout.ImageCount();
    if (imageCount < 1 || imageCount > kSeqMaxImages) return kSeqImageCount;
    if (layout.TimelineCount() == 0) return kSeqEmptyTimeline;
    // In a timeline of four entries, a loop point at its beginning gives 1 and one at its end
    // gives 5, which is refused because no entry follows it.
    if (layout.LoopIndex() > layout.TimelineCount()) return kSeqLoopPlace;
    return nullptr;
}

// The image names: a length byte and the name in each fixed-size entry.
const char* ReadImageNames(const BYTE* data, const SequenceLayout& layout,
                           std::vector<std::string>* names) {
    for (DWORD i = 0; i < layout.ImageCount(); ++i) {
        const BYTE* entry = data + layout.images + kSeqImageEntrySize * i;
        // The length must fit in the rest of its entry, or the name would run into the next one.
        if (entry[0] > kSeqImageEntrySize - 1) return kSeqImageName;
        names->emplace_back(reinterpret_cast<const char*>(entry + 1), entry[0]);
    }
    return nullptr;
}

// The cells of every group, each naming one of the images, and where each group starts.
const char* ReadCellGroups(const BYTE* data, const SequenceLayout& layout,
                           std::vector<SSequenceCell>* cells, std::vector<DWORD>* groupStart) {
    // groupStart gets one more element than there are groups: groups of 2, 0 and 3 cells give 0,
    // 2, 2, 5. The closing element lets GetCells work out the last group's size like the others.
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
        groupStart->push_back(static_cast<DWORD>(cells->size()));
        for (DWORD at = layout.groups[g]; at < layout.GroupEnd(g); at += kSeqCellSize) {
            const BYTE* p = data + at;
            SSequenceCell cell;
            cell.image = ReadLE16(p);
            cell.width = ReadLE16(p + 2);
            cell.height = ReadLE16(p + 4);
            cell.srcX = ReadLE16(p + 6);
            cell.srcY = ReadLE16(p + 8);
            // The offsets are signed, unlike the other fields: 0xFFFE is -2.
            cell.offsetX = static_cast<SHORT>(ReadLE16(p + 10));
            cell.offsetY = static_cast<SHORT>(ReadLE16(p + 12));
            if (cell.image < 1 || cell.image > layout.ImageCount()) return kSeqCellImage;
            cells->push_back(cell);
        }
    }
    groupStart->push_back(static_cast<DWORD>(cells->size()));
    return nullptr;
}

// The timeline's entries, each naming one of the cell groups. They run from its beginning to its
// end, across the loop marker, which has no data of its own.
const char* ReadTimeline(const BYTE* data, const SequenceLayout& layout,
                         std::vector<SSequenceEntry>* timeline) {
    for (DWORD at = layout.timeline; at < layout.end; at += kSeqTimelineEntrySize) {
        const SSequenceEntry entry{ReadLE16(data + at), ReadLE16(data + at + 2)};
        // Ensures that a group number from the timeline is one GetCells accepts.
        if (entry.cellGroup < 1 || entry.cellGroup > layout.groups.size()) return kSeqEntryGroup;
        timeline->push_back(entry);
    }
    return nullptr;
}

}  // namespace

// snprintf returns the length the whole name needs, so a cut name is recognised. The ending takes
// 15 of the 63 usable characters, so `name` may have up to 48. On failure `out` may hold the cut
// text and must not be used.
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

// The former sequence is dropped before loading, so a failure leaves the object empty and not with
// the old data. A missing file is reported by its name, other errors with the general text.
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

// fileName serves only the messages; no file is opened.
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
        // Passed through "%s" so that a percent sign in the file name is not read as a format.
        Report(SOURCE_POS, REPORT_ERROR, "%s", message.c_str());
    }
    return hr;
}

// Fills the tables from the given reader and reports nothing itself: the failure's text goes to
// `message`. Running out of memory can strike with the tables half filled, so they are emptied
// again.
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
    SequenceLayout layout;
    const char* failure = ReadRecordOrder(&cursor, &layout);
    // CheckLayout uses groups[0], so it may run only when the record order was right.
    if (failure == nullptr) failure = CheckLayout(layout, reader.GetDataPoolSize());
    if (failure != nullptr) return SeqFail(message, failure, fileName);

    // The tables are taken whole before they are filled.
    const DWORD imageCount = layout.ImageCount();
    imageNames_.reserve(imageCount);
    // The groups lie one behind another, so the span from the first to the timeline gives the
    // total number of cells.
    cells_.reserve((layout.timeline - layout.groups[0]) / kSeqCellSize);
    groupStart_.reserve(layout.groups.size() + 1);
    timeline_.reserve(layout.TimelineCount());
    const BYTE* data = reader.GetDataPool();
    failure = ReadImageNames(data, layout, &imageNames_);
    if (failure == nullptr) failure = ReadCellGroups(data, layout, &cells_, &groupStart_);
    if (failure == nullptr) failure = ReadTimeline(data, layout, &timeline_);
    // A reader may have stopped midway, so the partly filled tables are discarded.
    if (failure != nullptr) {
        FreeTables();
        return SeqFail(message, failure, fileName);
    }
    loopIndex_ = layout.LoopIndex();
    return S_OK;
}

// With groupStart_ 0, 2, 2, 5, group 3 gives three cells from index 2 on, and group 4 is refused.
// An empty group can return a non-null pointer, so callers must go by the count. The pointer is
// good only until the tables are freed or loaded anew.
const SSequenceCell* CSequence7734::GetCells(DWORD group, DWORD* count) const {
    *count = 0;
    if (group < 1 || group >= groupStart_.size()) return nullptr;
    *count = groupStart_[group] - groupStart_[group - 1];
    return cells_.data() + groupStart_[group - 1];
}

// When there is no loop, *index is left as it was.
BOOL CSequence7734::GetLoop(DWORD* index) const {
    if (loopIndex_ == 0) return FALSE;
    *index = loopIndex_;
    return TRUE;
}

// Restarts from the first entry whatever the state was. A null or empty sequence ends up idle.
void CSequenceCursor::Start(DWORD now, const CSequence7734* sequence) {
    sequence_ = sequence;
    state_ = State::Start;
    Run(now);
}

// Passes as many entries as the elapsed time covers, so a late call catches up at once.
void CSequenceCursor::Run(DWORD now) {
    while (Step(now)) {
    }
}

// Returns true when the next entry must be examined at the same time. With durations 5 and 10 and
// a start at 100, a call at 108 leaves entry 1 with 3 left over, sets the start to 105 and then
// stays in entry 2.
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
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32.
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
    // Looping keeps the surplus time but falls through to return false, so one Run goes back at
    // most once. Returning true would never end for a loop whose entries all have duration 0.
    if (sequence_->GetLoop(&loop)) {
        index_ = loop;
        startTime_ = now - elapsed;
    } else {
        // index_ stays on the last entry, so CurrentGroup goes on giving its group after the play
        // has ended.
        state_ = State::Idle;
    }
    return false;
}

// Gives 0 when there is no current entry, a number for which GetCells returns null and a count of
// 0.
DWORD CSequenceCursor::CurrentGroup() const {
    if (sequence_ == nullptr || index_ < 1 || index_ > sequence_->GetTimelineCount()) return 0;
    return sequence_->GetTimelineEntry(index_).cellGroup;
}
