// The settings file: the header and "SYSM" with its format version under one CRC, then the
// settings fields in file order under a second CRC (field 87, the battle presentation, only from
// version 1 on), then the key table's chunk.
#pragma once

#include "platform/kernel/win_types.h"

class CGameSystemInf;
class CKeyAssignInfo;

constexpr DWORD SYSTEM_INF_VERSION = 1;
// Bytes of the fixed-size fields of a version-1 file; the per-character arrays add
// 4 x ceil(N / 32) + 6 x N.
constexpr DWORD SYSTEM_INF_FIXED_FIELD_BYTES = 199;
// File offset of the first per-character array.
constexpr DWORD SYSTEM_INF_ARRAY_OFFSET = 132;

// The layout at the file's position; *bytes (optional) receives the bytes written or read.
// version is the format version to write (1; 0 writes the older form without field 87).
HRESULT WriteSystemInf(HANDLE file, const CGameSystemInf* record, const CKeyAssignInfo* keys,
                       DWORD* bytes, DWORD version = SYSTEM_INF_VERSION);
// Resets record and keys to their defaults after the header checked, then reads over them; what
// was read before a failure stays.
HRESULT ReadSystemInf(HANDLE file, CGameSystemInf* record, CKeyAssignInfo* keys, DWORD* bytes);
// The same on a file: written safely (a temporary renamed into place), read shared.
HRESULT WriteSystemInfFile(const char* path, const CGameSystemInf* record,
                           const CKeyAssignInfo* keys, DWORD* bytes,
                           DWORD version = SYSTEM_INF_VERSION);
HRESULT ReadSystemInfFile(const char* path, CGameSystemInf* record, CKeyAssignInfo* keys,
                          DWORD* bytes);

// The program's record and key table in the save folder. Saving is refused with 0x80040202 (and
// a logged message) while the configuration screen holds uncommitted settings; memory that runs
// out fails it with E_OUTOFMEMORY, nothing thrown.
HRESULT SaveSystemInf();
HRESULT LoadSystemInf();
// Defaults for the record and the key table; nothing is written.
void InitSystemInf();
