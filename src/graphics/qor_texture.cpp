#include "graphics/qor_texture.h"

CQorTexture::~CQorTexture() {
    for (STextureRecord& record : records) ReleaseTextureRecord(&record);
}
