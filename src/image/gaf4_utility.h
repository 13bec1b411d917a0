// Services around the GAF4 reader that every caller needs: the accepted content ids, result
// codes as HRESULTs, and an image's mosaic areas read into a CEsMosaicArea.
#pragma once

#include "image/gaf4_loader.h"
#include "image/mosaic_area.h"

bool IsAcceptedContentId(const char* id);
HRESULT Gaf4ResultToHResult(UINT code);

// Opens the set's content for reading: checks the content id and hands the content key to the
// loader. E_FAIL for an id that is not accepted.
HRESULT SetGaf4ContentKey(IGaf004Loader* loader);

HRESULT ReadImageMosaic(IGaf004Loader* loader, UINT image, CEsMosaicArea* out);
HRESULT Read4agMosaic(HANDLE file, UINT image, const void* nameKey, UINT nameKeyLength,
                      CEsMosaicArea* out);
HRESULT Read4agFileMosaic(const char* path, UINT image, const void* nameKey, UINT nameKeyLength,
                          CEsMosaicArea* out);

bool ImageUtilityInit();
void ImageUtilityHook();
