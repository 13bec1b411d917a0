/*
 * Defines movie hooks that do nothing and a query that always answers false.
 */
#include "sound/sound_setup.h"

#include "core/report.h"

bool IsMoviePresenting() {
    return false;
}
void OnMovieAppClose() {}
void OnMovieDeactivate() {}
void OnMovieActivate() {}
void OnMovieModeSwitchBegin() {}
void OnMovieModeSwitchEnd(const MovieWindowMapping*) {}
