// Sprite sequences: a compiled data file in "kq7734.bin" listing up to five PNG sheets, groups of
// cells cut from them and a timeline of (duration, cell group) entries with an optional loop
// point; and the cursor that walks the timeline on the frame clock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/cd3_reader.h"
#include "platform/kernel/win_types.h"

// Record ids of a sequence file, in the only order accepted: 101, 102 (one per group), 201,
// optionally 203, 202.
constexpr WORD kSeqImageRecord = 101;
constexpr WORD kSeqCellRecord = 102;
constexpr WORD kSeqTimelineBegin = 201;
constexpr WORD kSeqTimelineEnd = 202;
constexpr WORD kSeqTimelineLoop = 203;

constexpr DWORD kSeqImageEntrySize = 65;  // u8 length, then up to 64 name bytes
constexpr DWORD kSeqCellSize = 14;
constexpr DWORD kSeqTimelineEntrySize = 4;
constexpr DWORD kSeqMaxImages = 5;

constexpr char kSequenceArchive[] = "kq7734.bin";

// One cell: where it lies in its sheet and where its top-left corner lies from the pivot.
struct SSequenceCell {
    WORD image;  // 1-based
    WORD width, height;
    WORD srcX, srcY;
    SHORT offsetX, offsetY;
};

struct SSequenceEntry {
    WORD duration;   // ms
    WORD cellGroup;  // 1-based
};

class CSequence7734 {
public:
    CSequence7734() = default;
    virtual ~CSequence7734() = default;
    CSequence7734(const CSequence7734&) = delete;
    CSequence7734& operator=(const CSequence7734&) = delete;

    // Loads member `fileName` of "kq7734.bin" and parses it. A missing member is logged and gives
    // 0x80070002; a malformed one logs the parse's message and gives its HRESULT (0x8007049C).
    HRESULT Load(const char* fileName);
    // The same from bytes in memory; `fileName` names the file in the messages.
    HRESULT LoadFromMemory(const BYTE* data, DWORD size, const char* fileName);
    void Clear();

    DWORD GetImageCount() const { return static_cast<DWORD>(imageNames_.size()); }
    // Image i (0-based), without extension.
    const std::string& GetImageName(DWORD i) const { return imageNames_[i]; }
    // The cells of group `group` (1-based) and their number; null for a group outside the file.
    const SSequenceCell* GetCells(DWORD group, DWORD* count) const;
    DWORD GetGroupCount() const {
        return static_cast<DWORD>(groupStart_.empty() ? 0 : groupStart_.size() - 1);
    }
    DWORD GetCellCount() const { return static_cast<DWORD>(cells_.size()); }
    // Entry i (1-based).
    const SSequenceEntry& GetTimelineEntry(DWORD i) const { return timeline_[i - 1]; }
    DWORD GetTimelineCount() const { return static_cast<DWORD>(timeline_.size()); }
    // TRUE and the 1-based loop entry when the timeline loops.
    BOOL GetLoop(DWORD* index) const;

    // Parses a loaded file; on failure the sequence stays clear and *message holds the text
    // (with the file name) to log. Tables that cannot be allocated give 0x8007000E.
    HRESULT Parse(const CCdReader3Factor& reader, const char* fileName, std::string* message);

private:
    void FreeTables();
    HRESULT ParseRecords(const CCdReader3Factor& reader, const char* fileName,
                         std::string* message);
    HRESULT ParseLoaded(const char* fileName);

    CCdReader3Factor reader_;
    std::vector<std::string> imageNames_;
    std::vector<SSequenceCell> cells_;
    std::vector<DWORD> groupStart_;  // index of each group's first cell, then the cell count
    std::vector<SSequenceEntry> timeline_;
    DWORD loopIndex_ = 0;
};

// The file name of sequence `name` ("%s.Sprite7734.cd3"); false when it does not fit in 64 bytes.
bool FormatSequenceFileName(const char* name, char (&out)[64]);

// Walks a sequence's timeline: idle, start, play.
class CSequenceCursor {
public:
    void Start(DWORD now, const CSequence7734* sequence);
    // Runs the current state until it has nothing more to do at `now`.
    void Run(DWORD now);
    void Stop() { state_ = State::Idle; }

    bool IsIdle() const { return state_ == State::Idle; }
    DWORD Index() const { return index_; }
    DWORD StartTime() const { return startTime_; }
    // The cell group of the current entry, 0 before the start.
    DWORD CurrentGroup() const;

private:
    enum class State { Idle, Start, Play };
    bool Step(DWORD now);

    DWORD startTime_ = 0;
    State state_ = State::Idle;
    DWORD index_ = 0;
    const CSequence7734* sequence_ = nullptr;
};
