// What a player's slot was written with: the working files that its companions are copied from
// right after it (the progress save 3000, the play slot 2000 and that slot's progress save 4000),
// each as there or not and, when there, the MD5 digest of its bytes.
//
// The slot keeps the record in its own file, so that it travels with every copy of the slot and
// no file system's times are asked: a load takes a companion only when its bytes are the ones its
// slot names, so a companion left from a save that the slot replaced (its copy and its deletion
// both failed) is never taken, whatever was done to the folder since, and one that was copied,
// moved or put back from a backup is, in whatever order its files came.
//
// In the file it is a sized chunk "CMPN" between the scene-start record and the scene chunks:
// the scene-start record holds the offset of the first scene chunk, and every reader seeks there,
// so readers that do not know the record pass over it. Its bytes: u32 version 1, u32 count 3,
// then per file u32 slot number, u32 1 when there (else 0), 16 bytes of digest (zeros when not).
#pragma once

#include "data/save_container.h"
#include "platform/kernel/win_types.h"
#include "save/slot_numbers.h"

constexpr DWORD COMPANION_RECORD_TAG = MakeSaveTag("CMPN");
constexpr DWORD COMPANION_RECORD_VERSION = 1;
constexpr DWORD COMPANION_RECORD_FILES = SLOT_COMPANION_COUNT;
constexpr DWORD COMPANION_RECORD_DATA_BYTES = 8 + COMPANION_RECORD_FILES * 24;
// The chunk with its tag, size and CRC.
constexpr DWORD COMPANION_RECORD_BYTES = 8 + COMPANION_RECORD_DATA_BYTES + 2;

struct CompanionIdentity {
    DWORD slot = 0;
    bool present = false;
    BYTE digest[16] = {};
};

struct CompanionRecord {
    // In the order of SLOT_COMPANIONS.
    CompanionIdentity files[COMPANION_RECORD_FILES];

    // The entry of working slot `slot`; null when the record has none.
    const CompanionIdentity* Find(DWORD slot) const;
};

// Whether a file is at path (a missing one is no failure) and the digest of its bytes. Memory
// that runs out is E_OUTOFMEMORY (nothing is thrown); a file that cannot be read fails with the
// read's code, and is not named as there.
HRESULT IdentifyFile(const char* path, CompanionIdentity* identity);
// The working files of SLOT_COMPANIONS of the running title as they are now. One that is there
// but cannot be read is named as not there (a warning): the save goes on without it, and the
// copies after the save follow the record (SaveCompanions does not copy it, and tells). Memory
// that runs out fails the whole record with E_OUTOFMEMORY.
HRESULT RecordCompanionSources(CompanionRecord* record);

// The chunk at the file position.
HRESULT WriteCompanionRecord(HANDLE file, const CompanionRecord& record);
// The chunk at the file position when one is there within `room` bytes: *found tells whether it
// was. Another tag, or too little room, is no record (S_OK, not found); a record whose size,
// version, count or CRC is wrong is 0x8007049C.
HRESULT ReadCompanionRecord(HANDLE file, ULONGLONG room, CompanionRecord* record, bool* found);
