// The base of loaders of files made of a 16-byte header and fixed-size records:
//   0 u32 magic (CheckMagic), 4 u32 version (CheckVersion), 8 eight bytes not read,
//   16 records of GetRecordSize() bytes, record i at 16 + i x size.
// A derived class gives the record size and decodes one record; LoadRecord finds it by index.
//
// Nothing in the programs derives a loader from it yet: only its own tests reach it.
#pragma once

#include "platform/kernel/win_types.h"

class IRFile;

class ILsBinaryLoader {
public:
    virtual ~ILsBinaryLoader() = default;

    // Defaults accept every value.
    virtual BOOL CheckMagic(DWORD magic);
    virtual BOOL CheckVersion(DWORD version);
    virtual DWORD GetRecordSize() = 0;
    // Told how many bytes follow the header; default ignores it.
    virtual void SetAvailableBytes(DWORD bytes);
    // Reads and checks the header, leaving the file at the first record. 0x8007049C for a refused
    // magic (the version is then not read), a refused version, or a header cut short.
    virtual HRESULT ReadHeader(HANDLE file);
    // Reads the record at the file's current position.
    virtual HRESULT ReadRecord(HANDLE file) = 0;
    // Reads the header, then record index. S_OK or ReadRecord's result, the file then closed;
    // 0x80070057 (file left open) for an index below 0 or a record that starts at or beyond
    // the end; ReadHeader's failure (file left open).
    virtual HRESULT LoadRecord(IRFile* file, LONG index);
    virtual DWORD Reserved() { return 0; }
};
