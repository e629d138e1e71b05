// A stand-in for the preview box of Windows' Screen Saver Settings, for the screensaver's tests
// under wine: a window of its own, titled "Tessavin preview host", with the .scr started in it
// as Windows starts a preview ("SCR /p HWND"). It says on stdout what the saver made (a child
// of its window, as a preview must be, or a window of the saver's own), keeps its window for
// SECONDS, then closes it, as the settings dialog closes, and ends with the saver's status.
// With --reference, the host draws in a child window of its own instead, cleared to mid grey
// with OpenGL on every frame: what wine shows of that tells a test whether wine shows OpenGL
// drawing in a child window at all. With --cover, it shows a plain white window over the whole
// virtual screen instead, as the saver's /s does: what wine shows of that tells a test whether
// wine shows a window across every monitor.
// usage: preview_host.exe SCR SECONDS
//        preview_host.exe --reference SECONDS
//        preview_host.exe --cover SECONDS
#include <windows.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* SAVER_CLASS = "TessavinScreenSaver";

LRESULT CALLBACK events(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Handles the host's own messages for `milliseconds`.
void pump(DWORD milliseconds) {
    const DWORD until = GetTickCount() + milliseconds;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        const LONG left = static_cast<LONG>(until - GetTickCount());
        if (left <= 0) {
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<LONG>(left, 50)),
                                  QS_ALLINPUT);
    }
}

// Where `child` is on the screen, for the test to read it there.
void sayWhere(const char* what, HWND host, HWND child) {
    RECT area{};
    RECT hostArea{};
    GetClientRect(child, &area);
    GetClientRect(host, &hostArea);
    POINT corner{0, 0};
    ClientToScreen(child, &corner);
    std::printf("%s in the host's window at %ld,%ld, %ldx%ld of its %ldx%ld\n", what, corner.x,
                corner.y, area.right, area.bottom, hostArea.right, hostArea.bottom);
    std::fflush(stdout);
}

// The reference: a child of the host's window, grey from OpenGL, for `keep` milliseconds.
int drawReference(HWND host, DWORD keep) {
    WNDCLASSA childClass{};
    childClass.style = CS_OWNDC;
    childClass.lpfnWndProc = DefWindowProcA;
    childClass.hInstance = GetModuleHandleA(nullptr);
    childClass.lpszClassName = "TessavinReference";
    RegisterClassA(&childClass);
    RECT area{};
    GetClientRect(host, &area);
    HWND child =
        CreateWindowExA(0, childClass.lpszClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, area.right,
                        area.bottom, host, nullptr, childClass.hInstance, nullptr);
    HDC drawing = GetDC(child);
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 24;
    const int format = ChoosePixelFormat(drawing, &wanted);
    if (format == 0 || !SetPixelFormat(drawing, format, &wanted) ||
        !wglMakeCurrent(drawing, wglCreateContext(drawing))) {
        std::printf("the host cannot draw with OpenGL in its child window\n");
        return 1;
    }
    sayWhere("reference", host, child);
    const DWORD until = GetTickCount() + keep;
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        glClearColor(128 / 255.0F, 128 / 255.0F, 128 / 255.0F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(drawing);
        pump(16);
    }
    return 0;
}

// The cover: a white window over every monitor, made as the saver makes its own, for `keep`
// milliseconds.
int showCover(DWORD keep) {
    WNDCLASSA coverClass{};
    coverClass.lpfnWndProc = DefWindowProcA;
    coverClass.hInstance = GetModuleHandleA(nullptr);
    coverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    coverClass.lpszClassName = "TessavinCover";
    RegisterClassA(&coverClass);
    HWND cover = CreateWindowExA(
        WS_EX_TOPMOST | WS_EX_TOOLWINDOW, coverClass.lpszClassName, "", WS_POPUP | WS_VISIBLE,
        GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
        GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr,
        nullptr, coverClass.hInstance, nullptr);
    RECT area{};
    GetWindowRect(cover, &area);
    std::printf("cover at %ld,%ld, %ldx%ld\n", area.left, area.top, area.right - area.left,
                area.bottom - area.top);
    std::fflush(stdout);
    pump(keep);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: preview_host.exe SCR|--reference|--cover SECONDS\n");
        return 2;
    }
    const DWORD keep = static_cast<DWORD>(std::atoi(argv[2])) * 1000;
    if (std::string(argv[1]) == "--cover") {
        return showCover(keep);
    }
    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = events;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = "TessavinPreviewHost";
    RegisterClassA(&hostClass);
    HWND host = CreateWindowExA(0, hostClass.lpszClassName, "Tessavin preview host",
                                WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 100, 420, 340,
                                nullptr, nullptr, hostClass.hInstance, nullptr);
    if (std::string(argv[1]) == "--reference") {
        return drawReference(host, keep);
    }
    std::string command = "\"" + std::string(argv[1]) + "\" /p " +
                          std::to_string(reinterpret_cast<std::uintptr_t>(host));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION saver{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &saver)) {
        std::printf("cannot start %s\n", command.c_str());
        return 1;
    }
    // What the saver made: a child of the host's window, or a window of its own.
    HWND child = nullptr;
    for (DWORD waited = 0; waited < 30000 && child == nullptr; waited += 100) {
        pump(100);
        child = FindWindowExA(host, nullptr, SAVER_CLASS, nullptr);
        if (child == nullptr && FindWindowA(SAVER_CLASS, nullptr) != nullptr) {
            std::printf("the saver made a window of its own\n");
            std::fflush(stdout);
            TerminateProcess(saver.hProcess, 1);
            return 1;
        }
    }
    if (child == nullptr) {
        std::printf("the saver made no window in the host's\n");
        TerminateProcess(saver.hProcess, 1);
        return 1;
    }
    sayWhere("preview", host, child);
    pump(keep);
    // The settings dialog closes, and its preview box with it.
    DestroyWindow(host);
    pump(100);
    if (WaitForSingleObject(saver.hProcess, 10000) != WAIT_OBJECT_0) {
        std::printf("the saver outlived the host's window\n");
        TerminateProcess(saver.hProcess, 1);
        return 1;
    }
    DWORD status = 1;
    GetExitCodeProcess(saver.hProcess, &status);
    std::printf("the saver ended with %lu\n", status);
    return static_cast<int>(status);
}
