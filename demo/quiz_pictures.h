// The quiz screens' pictures of the demo: the archive's pictures (formats/quiz_graphics) with
// the words drawn in: the characters' names on their tiles and cards, the answer methods on
// their bars, thumbnails and explanation pages, the three clues on the three-way selection's
// options and details.
#pragma once

#include <filesystem>

namespace demo {

// Writes "QG.varc".
bool WriteQuizPictures(const std::filesystem::path& path);

}  // namespace demo
