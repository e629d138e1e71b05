// The window, its fixed GL state and the reshape, keyboard and idle callbacks.
#include "app.h"

#include "arguments.h"
#include "framerate/report.h"
#include "platform/platform.h"

#include <GL/glut.h>
#include <string>

std::uint32_t frameCount = 0;

namespace {

constexpr unsigned char ESCAPE_KEY = 27;
// Often enough that the window follows a monitor change within a second.
constexpr unsigned int SCREEN_WATCH_INTERVAL_MS = 250;

void setUpWindow();
void reshape(int width, int height);
void keyboard(unsigned char key, int x, int y);
void idle();
void pacedFrame();
void watchScreen(int);

} // namespace

int runTessavin(int argc, char* argv[], const DrawPassHooks& hooks) {
    const std::string commandLine = joinArguments(argc, argv);
    return runTessavin(commandLine.c_str(), hooks);
}

int runTessavin(const char* commandLine, const DrawPassHooks& hooks) {
    settleAllocator();
    GlutArguments arguments;
    formGlutArguments(arguments, commandLine);
    watchDisplayConnection();
    prepareDesktop();
    glutInit(&arguments.count, arguments.vector);
    setUpWindow();
    // Needs the context that window creation made current.
    setUpDrawPass(hooks);
    if (followScreenSize(reshape)) {
        glutTimerFunc(SCREEN_WATCH_INTERVAL_MS, watchScreen, 0);
    }
    holdSessionAwake();
    glutMainLoop();
    return 0;
}

namespace {

void setUpWindow() {
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    // At the origin only where no window manager makes the window full-screen: freeglut then
    // moves it by minus its offset from its parent, which from its default place of -1,-1
    // leaves it at 1,1 with its last row and column off the screen. A manager places a new
    // window on the monitor its user works on, and a position would override that.
    if (!desktopPlacesWindows()) {
        glutInitWindowPosition(0, 0);
    }
    // No GL call may follow a window that is not there.
    if (glutCreateWindow("Tessavin") == 0) {
        endWithoutWindow();
    }
    if (!takeFullScreen()) {
        glutFullScreen();
    }
    glutSetCursor(GLUT_CURSOR_NONE);
    fixPictureState();

    const bool paced = platformPacesFrames();
    glutReshapeFunc(reshape);
    glutDisplayFunc(paced ? pacedFrame : display);
    glutKeyboardFunc(keyboard);
    if (!paced) {
        glutIdleFunc(idle);
    }

    armFrameRateReport(frameCount);
}

void reshape(int width, int height) {
    fitPicture(width, height);
}

void keyboard(unsigned char key, int, int) {
    if (key == ESCAPE_KEY) {
        endProgram(0);
    }
}

// Every idle call asks for one redisplay, so the idle calls count the frames drawn; the report
// divides them by the time between reports.
void idle() {
    ++frameCount;
    glutPostRedisplay();
}

// Where the platform paces the frames, each one it gives is drawn, then counted and the next
// asked for, as an idle call does.
void pacedFrame() {
    display();
    idle();
}

// The platform tells a change of the screen from its own connection; the timer is the toolkit's.
void watchScreen(int) {
    fitWindowToScreen();
    glutTimerFunc(SCREEN_WATCH_INTERVAL_MS, watchScreen, 0);
}

} // namespace
