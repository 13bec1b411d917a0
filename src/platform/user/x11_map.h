// Showing an SDL window on X11 without waiting on the window manager for good, and placing one
// that SDL will not place.
//
// SDL's own show of a window on X11 asks for the map and then waits, with no limit, for the
// server to tell that the window is mapped. Under a window manager that has taken over the root
// window the map is only a request to the manager, so a manager that is slow to frame the window
// (busy, stopped, starting) held the program inside that show for as long. Here the map is asked
// for, and the driver looks for it with a limit; SDL's show, called once the window is mapped,
// has nothing left to wait for.
//
// Also the X window behind an SDL window, which the boxes and dialogs of another toolkit are
// made transient for when the window owns them.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace platform::user::detail {

// Asks the X server to map and raise the window. False when the window is not an X11 one (SDL's
// show is then the way to show it).
bool X11RequestMap(SDL_Window* window);

// Whether the X server has mapped the window (true for a window that is not an X11 one).
bool X11IsMapped(SDL_Window* window);

// The X window of an SDL window; 0 for a window that is not an X11 one.
std::uint64_t X11WindowId(SDL_Window* window);

// Withdraws the window: hidden again before the map it asked for was seen.
void X11Withdraw(SDL_Window* window);

// Puts the window at (x, y) with that size (root-window pixels) through the X server: SDL neither
// moves nor sizes a window in desktop full screen, which must cover a display of a new size.
// Under a window manager this is a request the manager may answer otherwise.
void X11MoveResize(SDL_Window* window, int x, int y, int width, int height);

}  // namespace platform::user::detail
