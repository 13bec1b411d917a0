// The pictures of the sprites and of the battle, drawn in code: the cat's sprite sequence and
// its two sheets for "kq7734.bin"; the battle's HUD sheet and the four enemy sheets for
// "kq7730.bin"; the first enemy's two extra pictures, named, for the stand-ups' image set.
#pragma once

#include <filesystem>

#include "formats/gaf4_writer.h"

// "cat.Sprite7734.cd3" (two sheets, three groups, a looping timeline), "cat_a.png", "cat_b.png".
bool WriteSpriteSequences(const std::filesystem::path& folder);
// "SP_000.png" and "M_SP0.png" .. "M_SP3.png".
bool WriteBattlePictures(const std::filesystem::path& effects);
// Appends "m_enemy011b.png" and "m_enemy012b.png" to the set.
void AddBattleExtraImages(kqtools::Gaf4File* set);
