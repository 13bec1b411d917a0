// The words of the configuration and save/load screens, drawn into their pictures: the
// configuration screen's tab and button faces, the captions of its controls (decorations of the
// basic page) and the name plates of its voice page; the save/load screen's buttons and the
// numbers of its page tabs.
#pragma once

#include "formats/config_layout_writer.h"
#include "formats/save_load_layout_writer.h"

namespace demo {

// The demo's configuration layout with the captions among the basic page's decorations, and its
// picture with the captions, the faces' words and the name plates.
kqtools::ConfigLayoutDesc ConfigLayout();
kqtools::Gaf4File ConfigImages();

// The save or load screen's picture with its words.
kqtools::Gaf4File SaveLoadImages(bool saveMode);

}  // namespace demo
