// The words of the configuration, save/load and back log screens, drawn into their pictures: the
// configuration screen's tab and button faces, the captions of its controls (decorations of the
// basic page) and the name plates of its voice page; the save/load screen's buttons and the
// numbers of its page tabs; the back log's title plate and close button.
#pragma once

#include "formats/back_log_layout_writer.h"
#include "formats/config_layout_writer.h"
#include "formats/save_load_layout_writer.h"

namespace demo {

// The demo's configuration layout with the captions among the basic page's decorations, and its
// picture with the captions, the faces' words and the name plates.
kqtools::ConfigLayoutDesc ConfigLayout();
kqtools::Gaf4File ConfigImages();

// The save or load screen's picture with its words.
kqtools::Gaf4File SaveLoadImages(bool saveMode);

// The back log's picture ("Log.4ag") with its title on the plate and its close button's word.
kqtools::Gaf4File BackLogImages();

}  // namespace demo
