// The pictures of the leaf family of scene effects, drawn in code: the leaf atlas, the candle
// atlases and the snake's pictures for "kq7730.bin", and the looping overlay's twelve frames
// for "am.bin".
#pragma once

#include <filesystem>

// Writes "Leaf.png", "g_sp04a.png", "g_sp04b.png" and "HEBI1.png" .. "HEBI2BG.png" into
// effects, and the "Anm591_%03d.png" frames into overlay. False when a file cannot be written.
bool WriteLeafFamilyPictures(const std::filesystem::path& effects,
                             const std::filesystem::path& overlay);
