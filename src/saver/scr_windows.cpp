// The static as a Windows screensaver, tessavin.scr, with the switches that Windows gives one:
// /s, full screen across the whole virtual screen until a key, a click or the pointer moving
// more than a few pixels; /p HWND, in the preview box of Screen Saver Settings, as a child of
// that window, until it goes; /c (or no switch), a small dialog that says there is nothing to
// set. Drawn with WGL into a window of its own making, per-monitor DPI aware (its manifest), as
// the program is. A switch it cannot follow gets a message and status 1.
#include "app/app.h"

#include <windows.h>

#include <GL/gl.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* TITLE = "Tessavin";
constexpr const char* WINDOW_CLASS = "TessavinScreenSaver";
// A move of the pointer this far, in pixels, ends the saver; a mouse that is brushed, or one
// that jitters on its own, moves less.
constexpr int POINTER_SLACK = 4;
// Windows gives a window no pace of its own: a frame every 1/60 s, so that the picture changes
// 15 times a second, as the program's warning says.
constexpr DWORD FRAME_MS = 16;

constexpr const char* WARNING =
    "Warning: the picture flashes. Tessavin fills the screen with a high-contrast random "
    "pattern that changes many times a second (15 times a second). Do not use it if you, or "
    "anyone who may see the screen, has photosensitive epilepsy or has ever had a seizure from "
    "flashing lights.";

enum class Mode { FullScreen, Preview, Settings };

// How the saver ends: by the user (FullScreen), by its parent's going (Preview).
Mode mode = Mode::FullScreen;
bool pointerKnown = false;
POINT firstPointer{};
HDC drawing = nullptr;
int width = 0;
int height = 0;

// One line on stderr, where a console or wine shows it, and a message box, where a user does.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tessavin: %s\n", what.c_str());
    std::fflush(stderr);
    MessageBoxA(nullptr, what.c_str(), TITLE, MB_OK | MB_ICONERROR);
    std::exit(1);
}

// The switch and its window, as Windows writes them: "/p 1234", "/p:1234", "/c:1234", "/S".
struct Switches {
    Mode mode = Mode::Settings;
    HWND window = nullptr;
};

Switches parse(const char* line) {
    Switches parsed;
    const char* at = line;
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    if (*at == '\0') {
        return parsed;
    }
    if (*at != '/' && *at != '-') {
        fail(std::string("the screensaver takes /s, /p HWND or /c, not \"") + line + "\"");
    }
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(at[1])));
    at += 2;
    if (letter == 's') {
        parsed.mode = Mode::FullScreen;
    } else if (letter == 'p') {
        parsed.mode = Mode::Preview;
    } else if (letter == 'c') {
        parsed.mode = Mode::Settings;
    } else {
        fail(std::string("the screensaver takes /s, /p HWND or /c, not \"") + line + "\"");
    }
    while (*at == ':' || *at == ' ' || *at == '\t') {
        ++at;
    }
    if (*at != '\0') {
        char* end = nullptr;
        const unsigned long long handle = std::strtoull(at, &end, 10);
        while (*end == ' ' || *end == '\t') {
            ++end;
        }
        if (end == at || *end != '\0') {
            fail(std::string("no window handle in \"") + line + "\"");
        }
        parsed.window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
    } else if (parsed.mode == Mode::Preview) {
        fail("/p takes the handle of the window to show the preview in");
    }
    if (parsed.mode == Mode::Preview && !IsWindow(parsed.window)) {
        fail("/p names no window: " + std::string(at));
    }
    return parsed;
}

void endByTheUser() {
    if (mode == Mode::FullScreen) {
        PostQuitMessage(0);
    }
}

LRESULT CALLBACK windowEvents(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        endByTheUser();
        return 0;
    case WM_MOUSEMOVE: {
        POINT now{};
        GetCursorPos(&now);
        if (!pointerKnown) {
            firstPointer = now;
            pointerKnown = true;
        } else if (std::abs(now.x - firstPointer.x) > POINTER_SLACK ||
                   std::abs(now.y - firstPointer.y) > POINTER_SLACK) {
            endByTheUser();
        }
        return 0;
    }
    case WM_ACTIVATEAPP:
        // Another program took the screen.
        if (wParam == FALSE) {
            endByTheUser();
        }
        break;
    case WM_SYSCOMMAND:
        // The saver is already on: Windows' own start of it again is let go.
        if (mode == Mode::FullScreen && (wParam & 0xFFF0) == SC_SCREENSAVE) {
            return 0;
        }
        break;
    case WM_SETCURSOR:
        if (mode == Mode::FullScreen) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_SIZE:
        width = LOWORD(lParam);
        height = HIWORD(lParam);
        if (wglGetCurrentContext() != nullptr) {
            fitPicture(width, height);
        }
        return 0;
    case WM_ERASEBKGND:
        // The picture covers every pixel.
        return 1;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // The preview's parent went, and took its child with it; or the saver's own end.
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND makeWindow(HINSTANCE instance, HWND parent) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = windowEvents;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "TESSAVIN_ICON");
    windowClass.lpszClassName = WINDOW_CLASS;
    if (RegisterClassA(&windowClass) == 0) {
        fail("cannot register the screensaver's window class");
    }
    HWND window = nullptr;
    if (parent != nullptr) {
        RECT area{};
        GetClientRect(parent, &area);
        window = CreateWindowExA(0, WINDOW_CLASS, TITLE, WS_CHILD | WS_VISIBLE, 0, 0,
                                 area.right - area.left, area.bottom - area.top, parent, nullptr,
                                 instance, nullptr);
    } else {
        // Every monitor: the virtual screen, which may start left of or above the primary.
        window = CreateWindowExA(
            WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WINDOW_CLASS, TITLE, WS_POPUP,
            GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr,
            nullptr, instance, nullptr);
    }
    if (window == nullptr) {
        fail("cannot make the screensaver's window");
    }
    return window;
}

void startDrawing(HWND window) {
    drawing = GetDC(window);
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 24;
    wanted.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(drawing, &wanted);
    if (format == 0 || !SetPixelFormat(drawing, format, &wanted)) {
        fail("the screensaver's window offers no OpenGL pixel format");
    }
    HGLRC context = wglCreateContext(drawing);
    if (context == nullptr || !wglMakeCurrent(drawing, context)) {
        fail("cannot draw with OpenGL in the screensaver's window");
    }
    RECT area{};
    GetClientRect(window, &area);
    width = area.right - area.left;
    height = area.bottom - area.top;
    fixPictureState();
    setUpDrawPass(noisePassHooks());
    fitPicture(width, height);
}

int run() {
    DWORD next = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                return 0;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        drawPicture();
        SwapBuffers(drawing);
        next += FRAME_MS;
        const DWORD now = GetTickCount();
        // A slow frame does not make the next ones hurry.
        if (static_cast<LONG>(next - now) > 0) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, next - now, QS_ALLINPUT);
        } else {
            next = now;
        }
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    const Switches switches = parse(commandLine);
    mode = switches.mode;
    if (mode == Mode::Settings) {
        const std::string text = std::string("Tessavin has nothing to set: the static is the same "
                                             "on every screen and in every run.\n\n") +
                                 WARNING;
        // Owned by the settings dialog that asked, where it still is.
        MessageBoxA(IsWindow(switches.window) ? switches.window : nullptr, text.c_str(), TITLE,
                    MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    if (mode == Mode::FullScreen) {
        // The display stays on while the saver runs, as for the program; a preview keeps
        // nothing on.
        SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    }
    HWND window = makeWindow(instance, mode == Mode::Preview ? switches.window : nullptr);
    startDrawing(window);
    if (mode == Mode::FullScreen) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetFocus(window);
    }
    return run();
}
