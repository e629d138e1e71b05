// The report timer: reads the tick, writes the rate into the title and re-arms itself.
#include "report.h"

#include "framerate.h"
#include "platform/platform.h"

#include <GL/glut.h>

namespace {

// The frame counter, as the app handed it over.
const std::uint32_t* frameCounter = nullptr;
std::uint32_t lastReportTick = 0;
std::uint32_t lastReportFrames = 0;
char titleText[TITLE_TEXT_SIZE];

void reportFrameRate(int value);

} // namespace

void armFrameRateReport(const std::uint32_t& frames) {
    frameCounter = &frames;
    lastReportTick = currentTick();
    glutTimerFunc(REPORT_INTERVAL_MS, reportFrameRate, 0);
}

namespace {

void reportFrameRate(int) {
    const std::uint32_t now = currentTick();
    const std::uint32_t frameCount = *frameCounter;
    // Time the window spent hidden has no frames to count: that interval is not shown.
    if (!hiddenSinceLastAsked()) {
        formatFrameRate(frameRate({lastReportFrames, lastReportTick}, {frameCount, now}),
                        titleText);
        glutSetWindowTitle(titleText);
    }
    // A GLUT timer fires once.
    glutTimerFunc(REPORT_INTERVAL_MS, reportFrameRate, 0);
    lastReportTick = now;
    lastReportFrames = frameCount;
}

} // namespace
