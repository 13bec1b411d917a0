// Writer of ".rcinfo.cd3" layout files: compiled data files whose entries are the layout's
// records, each entry's value the offset of the record's data in the pool. A record's data is the
// stream of values its reader takes in order; what every layout uses (the 41-value UI item form,
// the six-value cells, counted texts) has its own call, so that every layout writes it alike.
//
// The readable description, one item a line ('#' starts a comment):
//   record [id]                  a new record (id: its entry id, default its index)
//   u8|i16|u32|i32 v v ...       values of that width
//   text "..."                   a u8 length and the bytes (code page 932), no terminator
//   cell x0 y0 x1 y1 x2 y2       one cell
//   form key=value ...           one UI item form; keys: margins=l,r,t,b,hc,vc
//                                p0..p8=srcX,srcY,sizing  min=w,h  max=w,h  inset=l,t,r,b
//                                (unset: 0; min and max -1)
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "data/record_buffer.h"
#include "platform/kernel/win_types.h"

namespace kqtools {

class Cd3Builder;

struct RcFramePart {
    LONG srcX = 0;
    LONG srcY = 0;
    DWORD sizing = 0;
};

// The 41-value UI item form, in file order.
struct RcItemForm {
    LONG left = 0, right = 0, top = 0, bottom = 0;
    LONG hCenter = 0, vCenter = 0;
    RcFramePart parts[9];  // top-left, top-right, bottom-left, bottom-right, top, bottom, left,
                           // right, centre
    LONG minWidth = -1, minHeight = -1;
    LONG maxWidth = -1, maxHeight = -1;
    LONG insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0;
};

// A layout cell: three x, y pairs.
struct RcCell {
    LONG x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// One record's data.
class RcRecord {
public:
    explicit RcRecord(WORD id) : id_(id) {}
    void U8(BYTE v) { data_.Put8(v); }
    void I16(SHORT v) { data_.Put16(static_cast<WORD>(v)); }
    void U32(DWORD v) { data_.Put32(v); }
    void I32(LONG v) { data_.Put32(static_cast<DWORD>(v)); }
    void Form(const RcItemForm& form);
    void Cell(const RcCell& cell);
    void Cells(const std::vector<RcCell>& cells) {
        for (const RcCell& c : cells) Cell(c);
    }
    // A u8 length, then the bytes each XORed with mask; false for more than 255 bytes.
    bool Text(std::string_view text, BYTE mask = 0);

    WORD GetId() const { return id_; }
    const std::vector<BYTE>& bytes() const { return data_.bytes(); }

private:
    WORD id_;
    varc::RecordBuffer data_;
};

class RcInfoWriter {
public:
    // A new record with the given entry id (default: its index); stays valid while the writer
    // lives.
    RcRecord& AddRecord();
    RcRecord& AddRecord(WORD id);
    std::size_t RecordCount() const { return records_.size(); }

    // Appends the records of a description; false with *error ("line N: ...") on a bad line.
    bool AddDescription(std::string_view text, std::string* error);

    bool Build(std::vector<BYTE>* out, std::string* error) const;
    bool WriteFile(const std::string& linuxPath, std::string* error) const;

private:
    void Fill(Cd3Builder* builder) const;
    std::deque<RcRecord> records_;
};

}  // namespace kqtools
