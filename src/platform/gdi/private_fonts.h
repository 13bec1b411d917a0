// The private faces of this process: the family names of the font files added by
// AddFontResourceExA/AddFontResourceA, matched exactly (code page 932 bytes).
#pragma once

#include <memory>
#include <string_view>

namespace platform::gdi::detail {

class FontFace;

// The face registered under that exact name (the latest file first), or null. The caller holds
// the layer's lock.
std::shared_ptr<FontFace> FindPrivateFace(std::string_view cp932Name);

// Puts the font-resource calls into the built-in module "gdi32" (idempotent).
void RegisterGdiExports();

}  // namespace platform::gdi::detail
