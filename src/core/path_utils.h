// Path and string helpers of the shared utility library (code page 932 aware: a lead byte's
// trail is never taken for a separator), number and size formatting, and the bust-up image path.
#pragma once

#include "platform/kernel/win_types.h"

// The extension's dot (or the separator of a last component without a dot); the terminator when
// there is neither, or when the only dot is the first character. Null (reported) for null.
char* FindExtension(char* path);
// The last component; null (reported) for null.
char* FindFileName(char* path);

enum : int { JOIN_PATH_OK = 0, JOIN_PATH_MALFORMED = 1, JOIN_PATH_TOO_LONG = 2 };
// The data folder (with a trailing backslash) that archive names are relative to. Set once at
// start-up; "" until then.
void SetDataFolder(const char* folder);
const char* GetDataFolder();

// Joins relative onto base ("..", ".", drive and UNC roots; a rooted relative part replaces
// base). 0 joined; 1 malformed (an empty component inside, "..." or a ".." above the root or the
// first component); 2 the result does not fit outSize bytes.
int JoinPath(char* out, DWORD outSize, const char* base, const char* relative);

// Exactly count decimal numbers (below 2^32) separated by commas, white space allowed around
// them, no comma at the end.
bool ParseNumberList(const char* text, DWORD count, DWORD* out);
bool IsDigitsOnly(const char* text);
// Upper-cases the single-byte letters in place.
void ToUpperText(char* text);
// a sorts before b in the fixed case-insensitive code page 932 order of CompareStringA.
bool CompareNoCase(const char* a, const char* b);
const char* YesNoText(bool value);   // "yes" / "no"
const char* EnableText(bool value);  // "enable" / "disable"

// "h:mm:ss" of at most 1000 hours; the bounded formatter's HRESULT. The save slots' captions
// clamp to their own 999 hours before they call it.
HRESULT FormatPlayTime(char* out, DWORD size, ULONGLONG ms);
// "1.50K", "1023.00", ... (units "", K, M, G, T, P, E).
bool FormatByteSize(char* out, DWORD size, ULONGLONG bytes);

// The bust-up image file of an image id: the stand-up pattern with the data folder and id >> 9 (out
// holds MAX_PATH bytes); *outImage = id & 0x1FF. The twin leaves out the folder.
constexpr DWORD BUSTUP_IMAGES_PER_FILE = 512;
void MakeBustupPath(char* out, DWORD* outImage, DWORD id);
void MakeBustupName(char* out, DWORD* outImage, DWORD id);
// The printf patterns (a folder prefix, then a file number) of the numbered background and
// stand-up picture sets; the application profile's are set at start-up (the strings must live
// as long as the program). Null keeps a pattern.
void SetPicturePathPatterns(const char* background, const char* bustup);
const char* GetBgPathPattern();
