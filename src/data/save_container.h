// The container every file of the save folder shares: the 10-byte header ("VELK" and the product
// code), then chunks, each closed by a CRC-16 stored high byte first. A fixed chunk is a tag and a
// known list of fields; a sized chunk is a tag, a u32 byte count and that many bytes. Also the
// save folder's file names, and the safe replacement of a file: written beside it, flushed and
// renamed over it.
#pragma once

#include <functional>
#include <string>

#include "data/application_title.h"
#include "platform/kernel/win_types.h"

constexpr char SAVE_MAGIC[4] = {'V', 'E', 'L', 'K'};
constexpr char SAVE_PRODUCT_CODE[6] = {'k', 'q', '7', '7', '3', '5'};
constexpr DWORD SAVE_HEADER_SIZE = 10;

// A tag as written: four bytes in reading order, shorter names padded with zero bytes.
constexpr DWORD MakeSaveTag(const char (&name)[5]) {
    return static_cast<DWORD>(static_cast<BYTE>(name[0])) |
           static_cast<DWORD>(static_cast<BYTE>(name[1])) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(name[2])) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(name[3])) << 24;
}

// Writes to a file handle, little-endian, keeping a running CRC-16 over the bytes. The first
// failure is reported, kept, and turns the later calls into no-ops; Result() gives it.
class CSaveWriter {
public:
    explicit CSaveWriter(HANDLE file) : file_(file) {}

    void Restart() { crc_ = 0; }
    void Bytes(const void* data, DWORD size);
    void U8(BYTE value) { Bytes(&value, 1); }
    void U16(WORD value);
    void U32(DWORD value);
    // Bytes outside the running CRC.
    void Raw(const void* data, DWORD size);
    // Writes the running CRC high byte first (not fed into it) and starts a new one.
    void Crc();
    WORD GetCRC() const { return crc_; }
    HRESULT Result() const { return hr_; }

private:
    HANDLE file_;
    WORD crc_ = 0;
    HRESULT hr_ = 0;
};

// Reads from a file handle, keeping a running CRC-16 over the bytes read. A failed or short read
// is reported and kept (0x80070026 when the file ends), later calls then read zeros.
class CSaveReader {
public:
    explicit CSaveReader(HANDLE file) : file_(file) {}

    void Restart() { crc_ = 0; }
    void Bytes(void* data, DWORD size);
    BYTE U8();
    WORD U16();
    DWORD U32();
    void Raw(void* data, DWORD size);
    // Reads the two stored CRC bytes through the running CRC; true when it ends at 0 (and no read
    // failed). The next record starts a new CRC.
    bool Crc();
    HRESULT Result() const { return hr_; }
    bool Failed() const { return hr_ < 0; }

private:
    HANDLE file_;
    WORD crc_ = 0;
    HRESULT hr_ = 0;
};

// The 10-byte header, outside any CRC (the settings file feeds it through its first CRC itself).
HRESULT WriteSaveHeader(HANDLE file);
// Read errors as their HRESULT; a wrong magic or product code reported and 0x8007049C.
HRESULT ReadSaveHeader(HANDLE file);

// Tag, size and data through a new running CRC, then the CRC. Null data: E_INVALIDARG.
HRESULT WriteSizedChunk(HANDLE file, DWORD tag, const void* data, DWORD size);
// Checks, in this order, the tag, the size (before any data is read), the data into the caller's
// buffer and the CRC; mismatches are reported and 0x8007049C.
HRESULT ReadSizedChunk(HANDLE file, DWORD tag, void* data, DWORD size);

// Writes a file of the save folder as an output file (platform/kernel/output_file.h): writer
// fills the temporary file beside path through its handle, which is then flushed to the disk and
// renamed over path. A failure leaves the previous file whole and is reported and returned; the
// temporary file is then deleted.
HRESULT ReplaceSaveFile(const char* path, const std::function<HRESULT(HANDLE)>& writer);
// Opens path for reading (shared for reading), runs reader, closes. Open failures reported.
HRESULT ReadSaveFile(const char* path, const std::function<HRESULT(HANDLE)>& reader);

// Where the files are: the save folder (ending with a backslash), the settings and global save
// names, and the two expanded slot-file patterns (adventure, quiz). Set once at start-up.
void SetSaveFileLocations(const char* saveFolder, const char* systemFile, const char* globalFile);
void SetSlotFilePatterns(const char* adventure, const char* quiz);
const char* GetSaveFolderPath();
std::string GetSystemInfPath();
std::string GetGlobalSavePath();
// The pattern of application title 1 (adventure) or 2 (quiz); "" for any other.
const char* GetSlotFilePattern(int applicationTitle);
