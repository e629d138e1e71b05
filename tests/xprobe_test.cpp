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

// The requests that act on the server fail at the call with the error they made, rather than
// leaving a test to time out later for no reason it can tell.
TEST(Xprobe, FailsARequestThatMadeAnErrorWithThatError) {
    harness::Xvfb server(320, 240);
    xprobe::Connection probe(server.name());
    constexpr xprobe::Window NO_WINDOW = 0x7ffffff0;
    const struct {
        const char* call;
        void (*make)(xprobe::Connection&);
        const char* error;
    } cases[] = {
        {"XSendEvent", [](xprobe::Connection& x) { x.requestClose(NO_WINDOW); }, "BadWindow"},
        {"XResizeWindow", [](xprobe::Connection& x) { x.resize(NO_WINDOW, 10, 10); }, "BadWindow"},
        {"XTestFakeKeyEvent", [](xprobe::Connection& x) { x.pressKey(0x1234567); }, "BadValue"},
        {"XSetScreenSaver", [](xprobe::Connection& x) { x.setScreenSaver(-2); }, "BadValue"},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.call);
        try {
            request.make(probe);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(request.call), std::string::npos) << text;
            EXPECT_NE(text.find(request.error), std::string::npos) << text;
        }
    }
    // A request that the server takes still goes through on the same connection.
    EXPECT_NO_THROW(probe.pressKey(0xff1b));
}

} // namespace
