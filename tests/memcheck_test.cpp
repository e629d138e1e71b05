// The real program under valgrind's memcheck on Xvfb: no memory error in its own code.
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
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

// Whether the code that allocated a lost block is the program's: the first frame of the
// allocation stack outside the allocator itself (valgrind's replacement, then the C and C++
// libraries' wrappers such as strdup or operator new[]). A block the GL driver allocates under
// glutInit is the driver's, though the program is further down that stack.
bool allocatedBy(const std::string& error, const std::string& program) {
    std::size_t at = 0;
    while ((at = error.find("<frame>", at)) != std::string::npos) {
        const std::size_t end = error.find("</frame>", at);
        const std::string object = between(error.substr(at, end - at), "<obj>", "</obj>");
        at = end;
        const bool allocator = object.find("vgpreload") != std::string::npos ||
                               object.find("/libc.so") != std::string::npos ||
                               object.find("/libstdc++.so") != std::string::npos;
        if (!allocator) {
            return object == program;
        }
    }
    return false;
}

// Whether an error is the program's. A lost block is, when the program allocated it. Any other
// error is, when the program is anywhere on its stack: a driver that reads past the end of a
// buffer the program handed it is the program's fault.
bool programsOwn(const std::string& error, const std::string& kind, const std::string& program) {
    if (kind.rfind("Leak_", 0) == 0) {
        return allocatedBy(error, program);
    }
    return error.find("<obj>" + program + "</obj>") != std::string::npos;
}

TEST(Memcheck, FindsNoMemoryErrorInTheProgramsOwnCode) {
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(harness::programPath().c_str(), resolved), nullptr);
    const std::string program = resolved;
    // Its own file, so that runs from two builds at once do not share one.
    const std::string xmlPath =
        testing::TempDir() + "tessavin-memcheck-" + std::to_string(getpid()) + ".xml";

    // A small screen and rendering on the main thread keep the run short under valgrind.
    harness::Xvfb display{320, 240};
    const harness::Launcher underValgrind{{VALGRIND_PATH, "--xml=yes", "--xml-file=" + xmlPath,
                                           "--leak-check=full", "--error-limit=no"},
                                          program};
    const auto launched =
        harness::startProgram(display, {}, {{"LP_NUM_THREADS", "0"}}, underValgrind);
    harness::Process& valgrind = *launched;
    xprobe::Connection x(display.name());
    const xprobe::Window window = x.waitForTitledWindow(120s);
    ASSERT_NE(window, 0u) << valgrind.standardError();
    x.watchTitle(window);
    // A report that counts frames proves that draw passes, refresh included, have run. Under
    // valgrind on a loaded machine the first can come from one frame of many seconds, which
    // rounds to 0.0 FPS; the next ones count the frames that follow.
    std::optional<std::string> title;
    const harness::Deadline counting(180s);
    do {
        title = x.waitForTitleChange(window, 60s);
        ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
    } while (harness::frameRateInTitle(*title).value_or(0.0) == 0.0 && !counting.passed());
    EXPECT_GT(harness::frameRateInTitle(*title).value_or(0.0), 0.0) << *title;
    x.movePointer(160, 120);
    x.pressKey(XK_Escape);
    expectExit(valgrind, 0, 180s);

    std::ifstream in(xmlPath);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string xml = buffer.str();
    ASSERT_NE(xml.find("</valgrindoutput>"), std::string::npos) << "no complete report";
    std::size_t at = 0;
    int faults = 0;
    while ((at = xml.find("<error>", at)) != std::string::npos) {
        const std::size_t end = xml.find("</error>", at);
        const std::string error = xml.substr(at, end - at);
        at = end;
        const std::string kind = between(error, "<kind>", "</kind>");
        if (isFault(kind) && programsOwn(error, kind, program)) {
            ++faults;
            ADD_FAILURE() << kind << " in the program's code:\n" << error;
        }
    }
    EXPECT_EQ(faults, 0);
    std::remove(xmlPath.c_str());
}

} // namespace
