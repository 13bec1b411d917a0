// Questions about one image of a GAF4 set: its origin, the image whose picture tag matches a
// name, its size. Each opens the set from a handle positioned at the GAF4 data (the by-name
// forms open the data folder + name).
#pragma once

#include "platform/kernel/win_types.h"

HRESULT Get4agImageOrigin(POINT* out, HANDLE file, const char* fileName, UINT image,
                          const void* nameKey, UINT nameKeyLength);
HRESULT Find4agImageByTag(UINT* outImage, HANDLE file, const char* fileName, const char* tagName,
                          bool wholeTag, const void* nameKey, UINT nameKeyLength);
// The handle's position is restored on success.
HRESULT Get4agImageSize(HANDLE file, const char* fileName, UINT image, SIZE* out);

HRESULT Get4agFileImageOrigin(POINT* out, const char* name, UINT image, const void* nameKey,
                              UINT nameKeyLength);
HRESULT Find4agFileImageByTag(UINT* outImage, const char* name, const char* tagName, bool wholeTag,
                              const void* nameKey, UINT nameKeyLength);
HRESULT Get4agFileImageSize(const char* name, UINT image, SIZE* out);
