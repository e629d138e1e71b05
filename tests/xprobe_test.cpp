// The X client the tests read the screen with: it takes the X errors of its own requests, tells
// them, and leaves every other error to the handler that was there before.
#include "harness.h"
#include "xprobe.h"

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xlib.h>

namespace {

int errorsSeen = 0;

int countError(Display*, XErrorEvent*) {
    ++errorsSeen;
    return 0;
}

TEST(Xprobe, TakesOnlyTheErrorsOfItsOwnRequests) {
    harness::Xvfb server(320, 240);
    const XErrorHandler previous = XSetErrorHandler(countError);
    errorsSeen = 0;
    {
        xprobe::Connection probe(server.name());
        // A window that does not exist: xprobe's own request, its error xprobe's to take.
        constexpr xprobe::Window NO_WINDOW = 0x7ffffff0;
        const xprobe::Geometry gone = probe.geometry(NO_WINDOW);
        EXPECT_EQ(gone.width, 0);
        // The error it took is told, not lost.
        EXPECT_NE(gone.error.find("BadWindow"), std::string::npos) << gone.error;
        EXPECT_FALSE(probe.title(NO_WINDOW).has_value());
        EXPECT_EQ(errorsSeen, 0) << "xprobe let its own request's error through";

        // The same fault on another connection of this process, while xprobe's is open.
        Display* other = XOpenDisplay(server.name().c_str());
        ASSERT_NE(other, nullptr);
        XMapWindow(other, NO_WINDOW);
        XSync(other, False);
        EXPECT_EQ(errorsSeen, 1) << "an error outside xprobe's calls did not reach its handler";
        XCloseDisplay(other);
    }
    XSetErrorHandler(previous);
}

} // namespace
