// The battle's drawing: the shaken and tinted background, the light's sparks and nodes, and the
// HUD of the battle's current draw step (gauge, circle, target marker, cursor, node lines, spirit
// circles, overlay). Each opens its own 2D scope; a scope that cannot be opened is reported and
// the frame is skipped.
#pragma once

#include "games/battle_logic.h"
#include "platform/kernel/win_types.h"

class CGraphics;
class CTexture;

// Draw priorities: lower values draw first.
inline constexpr DWORD kBattleBgPriority = 0x6002706;
inline constexpr DWORD kBattleEnemyPriority = 0x6002707;
inline constexpr DWORD kBattleHudPriority = 0x6002708;
inline constexpr DWORD kBattleLightPriority = 0x6002709;

// `picture` holds the background in its region (0, 0, 1024, 576) of a 1024 texture.
HRESULT DrawBattleBg(CGraphics* graphics, CTexture* picture, int32_t tint, int32_t shakeX,
                     int32_t shakeY);
HRESULT DrawBattleLight(CGraphics* graphics, CTexture* sheet, const CBattleLight& light);
HRESULT DrawBattleHud(CGraphics* graphics, CTexture* sheet, const CBattle7730& battle);

class CBattleEnemy;
// The enemy's normal picture or its attack picture; textures[0] is its sheet, then its extras.
HRESULT DrawBattleEnemy(CGraphics* graphics, CTexture* const textures[3],
                        const CBattleEnemy& enemy);
