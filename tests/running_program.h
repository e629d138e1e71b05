// The fixture for window tests: the built program running full-screen on its own Xvfb.
#pragma once

#include "picture.h"
#include "session.h"
#include "xprobe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

// The process ends within `within`, by exit rather than a signal, with `status`.
inline void expectExit(session::Process& process, int status,
                       std::chrono::milliseconds within = 5s) {
    const auto ending = process.waitFor(within);
    ASSERT_TRUE(ending.has_value()) << "the program did not end";
    EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal
                                << (ending->coreDumped ? " with a core dump" : "");
    EXPECT_EQ(ending->status, status) << "stderr: " << process.standardError();
}

// What a failing start must leave on stderr: exactly one line.
inline void expectOneLine(const std::string& text) {
    ASSERT_FALSE(text.empty()) << "no message";
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line: " << text;
}

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;

class RunningProgram : public testing::Test {
  protected:
    void start(const std::vector<std::string>& arguments = {},
               std::map<std::string, std::optional<std::string>> environment = {}) {
        if (launcher.empty()) {
            program = session::startProgram(display, arguments, std::move(environment));
        } else {
            std::vector<std::string> command(launcher.begin() + 1, launcher.end());
            command.insert(command.end(), arguments.begin(), arguments.end());
            environment.emplace("DISPLAY", display.name());
            program = std::make_unique<session::Process>(launcher.front(), command, environment);
        }
        x = std::make_unique<xprobe::Connection>(display.name());
        window = x->waitForTitledWindow(10s);
        ASSERT_NE(window, 0u) << "no window appeared; stderr: " << program->standardError();
        ASSERT_TRUE(x->waitForSize(window, SCREEN_WIDTH, SCREEN_HEIGHT, 10s))
            << "the window never became full-screen";
    }

    // Reads the picture until it is a whole one: a capture can straddle a buffer swap and
    // then shows flat blocks of two pictures, which is no refresh's fill.
    picture::Decoded readPicture() {
        picture::Decoded decoded;
        for (int attempt = 0; attempt < 20; ++attempt) {
            decoded = picture::decode(x->captureWindow(window), SCREEN_WIDTH, SCREEN_HEIGHT);
            if (decoded.fault.empty()) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return decoded;
    }

    std::uint32_t readRefreshIndex() {
        picture::Decoded decoded;
        for (int attempt = 0; attempt < 10; ++attempt) {
            decoded = readPicture();
            if (!decoded.fault.empty()) {
                break;
            }
            if (const auto k = picture::refreshIndex(decoded.texels)) {
                return *k;
            }
        }
        ADD_FAILURE() << (decoded.fault.empty() ? "the picture is no refresh seed's fill"
                                                : decoded.fault);
        return 0;
    }

    void expectEnding(int status, std::chrono::milliseconds within = 5s) {
        expectExit(*program, status, within);
    }

    session::VirtualDisplay display{SCREEN_WIDTH, SCREEN_HEIGHT};
    // A command that runs the program (wine and the .exe, say); empty: the built program.
    std::vector<std::string> launcher;
    std::unique_ptr<session::Process> program;
    std::unique_ptr<xprobe::Connection> x;
    xprobe::Window window = 0;
};
