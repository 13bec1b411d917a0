// An owner of texture records (a video texture with its paired system texture each). Nothing in
// the programs makes one: the screens keep their textures in the loaders' entries, so only its
// own tests reach it.
#pragma once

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
