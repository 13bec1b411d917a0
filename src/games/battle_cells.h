// The battle's HUD cells on the sheet "SP_000.png" and their frame tables: the magic circle
// opening and closing, the target marker, the cursor, the star's nodes, the cursor's sparks and
// the spirit circle. Nodes and sparks are in the 512 space over the same texture.
#pragma once

#include "games/sprite_cell.h"

inline constexpr int kBattleLightSheetSize = 512;

inline constexpr int32_t kCircleFrames = 17;
extern const SPRCELL_T kBattleCircleCells[kCircleFrames];
extern const SPRANM_T kBattleCircleOpen[kCircleFrames];
extern const SPRANM_T kBattleCircleClose[kCircleFrames];

inline constexpr int32_t kMarkerFrames = 8;
extern const SPRCELL_T kBattleMarkerCells[kMarkerFrames];
extern const SPRANM_T kBattleMarkerAnim[kMarkerFrames];

inline constexpr int32_t kCursorFrames = 12;
extern const SPRCELL_T kBattleCursorCells[7];
extern const SPRANM_T kBattleCursorAnim[kCursorFrames];

inline constexpr int32_t kNodeFrames = 5;
extern const SPRCELL_T kBattleNodeCells[3];
extern const SPRANM_T kBattleNodeAnim[kNodeFrames];

inline constexpr int32_t kSparkFrames = 15;
extern const SPRCELL_T kBattleSparkCells[kSparkFrames];
extern const SPRANM_T kBattleSparkAnim[kSparkFrames];

// The spirit circle {x, y, w, h} and its origin.
inline constexpr int kBattleSpiritSrc[4] = {453, 1, 520, 530};
inline constexpr float kBattleSpiritOriginX = 260.0f, kBattleSpiritOriginY = 265.0f;
