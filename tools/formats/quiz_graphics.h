// The pictures of the quiz graphics archive "QG.varc", drawn in code: the selection screens'
// sheets with every part at its rectangle, the character cards, the answer methods' thumbnails
// and explanation pages, and the three-way selection's background, options and details. Each
// part is a framed block of its own colour, so that a wrong rectangle shows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/varc_writer.h"
#include "formats/gaf4_writer.h"

namespace kqtools {

using NamedPicture = std::pair<std::string, RgbaImage>;

// All members, in archive order.
std::vector<NamedPicture> QuizGraphicsPictures();
// The same, encoded as archive members.
std::vector<varc::ArchiveMember> QuizGraphicsMembers();

}  // namespace kqtools
