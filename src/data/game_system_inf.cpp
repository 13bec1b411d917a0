#include "data/game_system_inf.h"

CGameSystemInf* GetGameSystemInf() {
    static CGameSystemInf settings;
    return &settings;
}
