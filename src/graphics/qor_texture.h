// An owner of texture records (a video texture with its paired system texture each) and the index
// lists of image sets. Nothing in the programs makes either: the screens keep their textures in
// the loaders' entries, so only their own tests reach them.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "graphics/kit_texture_loader.h"

// Its destructor releases every record, video and system texture alike.
class CQorTexture {
public:
    CQorTexture() = default;
    virtual ~CQorTexture();
    CQorTexture(const CQorTexture&) = delete;
    CQorTexture& operator=(const CQorTexture&) = delete;

    std::vector<STextureRecord> records;
};

// One array and a map of further arrays, all freed with the list.
class CQor4agIndexList {
public:
    CQor4agIndexList() = default;
    virtual ~CQor4agIndexList() = default;
    CQor4agIndexList(const CQor4agIndexList&) = delete;
    CQor4agIndexList& operator=(const CQor4agIndexList&) = delete;

    std::unique_ptr<DWORD[]> array;
    std::map<DWORD, std::unique_ptr<DWORD[]>> lists;
};
