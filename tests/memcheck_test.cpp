// The real program under valgrind's memcheck on Xvfb: no memory error in its own code.
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Error kinds that are faults wherever they are; leaks that are only possibly lost or
// still reachable belong to what the process keeps until it ends.
bool isFault(const std::string& kind) {
    return kind != "Leak_PossiblyLost" && kind != "Leak_StillReachable" &&
           kind != "Leak_IndirectlyLost";
}

std::string between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t from = 0) {
    const std::size_t start = text.find(open, from);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

TEST(Memcheck, FindsNoMemoryErrorInTheProgramsOwnCode) {
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(session::programPath().c_str(), resolved), nullptr);
    const std::string program = resolved;
    const std::string xmlPath = testing::TempDir() + "tessavin-memcheck.xml";

    // A small screen and rendering on the main thread keep the run short under valgrind.
    session::VirtualDisplay display{320, 240};
    session::Process valgrind(
        VALGRIND_PATH,
        {"--xml=yes", "--xml-file=" + xmlPath, "--leak-check=full", "--error-limit=no", program},
        {{"DISPLAY", display.name()}, {"LP_NUM_THREADS", "0"}});
    xprobe::Connection x(display.name());
    const xprobe::Window window = x.waitForTitledWindow(120s);
    ASSERT_NE(window, 0u) << valgrind.standardError();
    x.watchTitle(window);
    // The first report proves that draw passes, refresh included, have run.
    const auto title = x.waitForTitleChange(window, 60s);
    ASSERT_TRUE(title.has_value());
    EXPECT_NE(*title, "0.0 FPS");
    x.movePointer(160, 120);
    x.pressKey(XK_Escape);
    expectExit(valgrind, 0, 180s);

    std::ifstream in(xmlPath);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string xml = buffer.str();
    ASSERT_NE(xml.find("</valgrindoutput>"), std::string::npos) << "no complete report";
    const std::string ownFrame = "<obj>" + program + "</obj>";
    std::size_t at = 0;
    int faults = 0;
    while ((at = xml.find("<error>", at)) != std::string::npos) {
        const std::size_t end = xml.find("</error>", at);
        const std::string error = xml.substr(at, end - at);
        at = end;
        const std::string kind = between(error, "<kind>", "</kind>");
        if (isFault(kind) && error.find(ownFrame) != std::string::npos) {
            ++faults;
            ADD_FAILURE() << kind << " in the program's code:\n" << error;
        }
    }
    EXPECT_EQ(faults, 0);
    std::remove(xmlPath.c_str());
}

} // namespace
