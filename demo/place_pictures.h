// The pictures of the two place selection screens, drawn in code: the first screen's sheet (the
// background on top, the frame, caption cells, list plate, glow, cursor and the seven place
// labels in three looks below), its character sheet (the two companions drawn from the story's
// stand-ups, with their names and glows, the switch button and their small pictures), the second
// screen's sheet, its background and the two figures (the stand-ups again, face and name plate
// in the rows that every placement shows) with their decoration cells, the first of which is the
// "誰と？" badge that invites the switch. Places:
// 1 図書室, 2 坂の上, 3 駅前, 4 時計屋, 5 公園, 6 商店街, 7 学校; characters: 1 灯, 2 湊.
#pragma once

#include <filesystem>

namespace demo {

// "SelectPlace.png", "SelectPlace.char.png", "SelectPlace v2.png", "bg02.png", "bu01.png",
// "bu02.png" into the gd folder.
bool WritePlacePictures(const std::filesystem::path& gd);

}  // namespace demo
