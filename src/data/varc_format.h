// The archive format ("VARC", version 2), shared by the reader and the archive writer of tools/.
//
// All integers little-endian; every fixed record opens with the lead word 0x1001 and ends with a
// CRC-16 trail stored big-endian (see crc.h). Offsets are absolute within the file that holds the
// structure.
//
//   header       "VARC", u32 version 2, CRC                                        (offset 0)
//   information  lead, u32 flags (low 4 bits: kind), u32 count, CRC                (offset 10)
//   "DFNM"       kind 0: tag, u64 CADR chunk offset, CRC                           (offset 22)
//                kind 1: tag, u16 base length, u16 extension length, u16 digits, CRC,
//                        masked base name, masked extension, CRC over both names
//   "NDIX"       tag, count records {lead, u32 entry offset, CRC} sorted by member name
//   "EDIX"       tag, count records of the same form in member-number order
//   entries      {lead, u16 volume, u16 CADR record number, u16 name length, CRC}, masked name, CRC
//   "CADR"       tag, records {lead, u64 address of the member's DATA chunk, CRC}
//   "DATA"       tag, u32 data word, SYSTEMTIME, u32 size, CRC over the 28 bytes, then the bytes
//
// Kinds: 0 a single-file archive (everything above in one file); 1 the index of a multi-volume
// archive (header to entries: no CADR, no DATA); 2 a volume of a multi-volume archive (header,
// information with count = its number of CADR records, "CADR" at offset 22, DATA chunks).
//
// Multi-volume archives: an index entry's volume number names the volume file, built from the
// index's DFNM as "<folder of the index><base><volume number, zero-padded to digits>.<extension>"
// (no ".<extension>" when the extension is empty); its CADR record number names record k of THAT
// volume's CADR chunk (offset 22 + 4 + 12 k), whose address is counted from the end of the
// volume's CADR chunk (22 + 4 + 12 × the volume's count).
//
// Member names and the two volume names are stored XORed byte by byte with VARC_NAME_MASK; the
// CRCs cover the masked bytes. The name index is sorted by CompareStringA(LOCALE_USER_DEFAULT,
// NORM_IGNORECASE, ...), the comparison the reader searches with (one fixed code page 932 order).
#pragma once

#include "platform/kernel/win_types.h"

constexpr DWORD VARC_TAG = 0x43524156;       // "VARC"
constexpr DWORD VARC_TAG_DFNM = 0x4D4E4644;  // "DFNM"
constexpr DWORD VARC_TAG_NDIX = 0x5849444E;  // "NDIX"
constexpr DWORD VARC_TAG_EDIX = 0x58494445;  // "EDIX"
constexpr DWORD VARC_TAG_CADR = 0x52444143;  // "CADR"
constexpr DWORD VARC_TAG_DATA = 0x41544144;  // "DATA"
constexpr DWORD VARC_VERSION = 2;
constexpr WORD VARC_LEAD = 0x1001;
constexpr BYTE VARC_NAME_MASK = 0xA7;

constexpr DWORD VARC_KIND_SINGLE = 0;
constexpr DWORD VARC_KIND_INDEX = 1;
constexpr DWORD VARC_KIND_VOLUME = 2;
constexpr DWORD VARC_KIND_MASK = 0xF;

constexpr DWORD VARC_HEADER_SIZE = 10;
constexpr DWORD VARC_INFO_OFFSET = 10;
constexpr DWORD VARC_INFO_SIZE = 12;
constexpr DWORD VARC_NAME_CHUNK_OFFSET = 22;
constexpr DWORD VARC_DFNM0_SIZE = 14;
constexpr DWORD VARC_DFNM1_FIXED_SIZE = 12;  // with its CRC
constexpr DWORD VARC_INDEX_RECORD_SIZE = 8;
constexpr DWORD VARC_ENTRY_FIXED_SIZE = 10;
constexpr DWORD VARC_CADR_RECORD_SIZE = 12;
constexpr DWORD VARC_VOLUME_CADR_OFFSET = 22;
constexpr DWORD VARC_DATA_HEADER_SIZE = 30;

constexpr DWORD VARC_MAX_NAME = 260;         // a member name, in bytes
constexpr DWORD VARC_MAX_VOLUME_NAME = 260;  // base name and extension, each below 261
constexpr DWORD VARC_MAX_DIGITS = 10;        // digits of the volume number, below 11
constexpr DWORD VARC_MAX_DATA_SIZE = 0x80000000;
constexpr DWORD VARC_MAX_CADR_RECORDS = 0x10000;  // CADR record numbers are u16
