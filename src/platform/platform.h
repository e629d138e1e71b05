// What the shell asks of the system it runs on, beyond GLUT: a millisecond tick, clean endings
// on display errors, the allocator's tuning, its place on the desktop and the screen's size,
// who paces the frames, full screen, the ending, and the screen kept on. Each platform's files
// answer all of it.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock, wrapping at 2^32.
std::uint32_t currentTick();

// Ends the program with a one-line message and status 1 when the connection to the display is
// lost or the server reports a protocol error, instead of the X library's several lines or
// exit-time clean-up that talks to the dead server.
void watchDisplayConnection();

// Keeps the resident memory of a long run flat by having the C library return large freed
// blocks to the system. A no-op where there is nothing to tune.
void settleAllocator();

// Before glutInit: clears what a crashed window manager left behind, notes whether a manager
// will place the window, and keeps the screen awake for as long as the program runs.
void prepareDesktop();

// Whether a window manager places new windows and makes them full-screen itself. Where none
// does, the program asks for the screen's origin.
bool desktopPlacesWindows();

// After the window exists: makes it cover the screen in the platform's own way, where it has
// one (a page's canvas full screen, from the user's gesture), and says so; false where GLUT's
// full screen is the way.
bool takeFullScreen();

// Ends the program at once with a one-line message and status 1, where the window could not be
// made (a browser that gives the page no WebGL).
[[noreturn]] void endWithoutWindow();

// After the window exists: follows the screen's size as monitors come and go (X with no
// manager), or the canvas's size in device pixels as the page's layout and pixel ratio change
// (a page), and calls `resized` with the new size where GLUT would not deliver it. True where
// the program must call fitWindowToScreen now and then for that.
bool followScreenSize(void (*resized)(int width, int height));

// Where no manager keeps the window fitted and the screen's size has changed since the last
// call, moves the window back to the origin at the new size.
void fitWindowToScreen();

// Whether the platform paces the frames itself (a browser's animation frames): the draw pass
// then counts each frame and asks for the next, in place of GLUT's idle calls.
bool platformPacesFrames();

// Ends the program with `status`, as Escape and the close button do.
void endProgram(int status);

// Whether the window was hidden (a tab in the background) at any time since the last call; the
// frame-rate report then shows nothing for that time. False where nothing hides it.
bool hiddenSinceLastAsked();

// After the window exists: keeps the screen from blanking and locking for the whole run, in
// whatever way the session can be asked, and lets it go on a clean ending. Says nothing where
// nothing answers, and never holds back a frame or the ending for a session that is slow.
void holdSessionAwake();
