// GNOME as its users run it: GNOME Shell (on mutter) on Wayland, headless, with its Xwayland and
// (for the idle tests) GNOME's session services, keys and pointer through mutter's remote
// desktop, as a device's would; and what GNOME Shell's desks on Wayland and X11 share.
#include "bus.h"
#include "compositor.h"
#include "desktop_kinds.h"
#include "desktops.h"
#include "input.h"
#include "output.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace harness {

namespace {

constexpr const char* MUTTER_REMOTE = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* MUTTER_REMOTE_SESSION = "org.gnome.Mutter.RemoteDesktop.Session";

// The session's services go before the compositor they talk to, and the system bus after it:
// the shell's connection to that bus ends the shell when the bus goes.
struct ShellParts : CompositorParts {
    using CompositorParts::CompositorParts;
    ~ShellParts() override {
        idle.reset();
        wireplumber.reset();
        pipewire.reset();
        compositor.reset();
    }
    // GNOME Shell's login-manager code reads logind on the system bus, and the shell does not
    // start without one; a bus of the desk's own stands in, where no logind answers.
    std::unique_ptr<Bus> systemBus;
    // PipeWire and its session manager, which links a screen cast's stream to its reader.
    std::unique_ptr<Process> pipewire;
    std::unique_ptr<Process> wireplumber;
    std::unique_ptr<ScopedVariable> authority;
    std::unique_ptr<GnomeIdleServices> idle;
};

// What mutter shows, through its ScreenCast interface and PipeWire (tools/mutter_screencast),
// as GNOME's screen recorder reads it.
class MutterScreenCast : public OutputReader {
  public:
    explicit MutterScreenCast(Environment session) : session_(std::move(session)) {}
    xprobe::Capture read() override {
        const TemporaryFolder folder("tessavin-screencast");
        const std::string file = folder.path() + "/frame.png";
        runCommand({TESSAVIN_MUTTER_SCREENCAST, file}, session_);
        return fromPngFile(file);
    }

  private:
    Environment session_;
};

// GNOME's display settings offer scales between whole ones only behind their "fractional
// scaling" switch, mutter's experimental feature scale-monitor-framebuffer, where mutter's
// defaults leave it off (GNOME 50 has it on); this sets it as that switch does, in the
// session's own settings, before mutter starts.
void allowFractionalScales(const UserSession& session) {
    const std::string features = outputOf(
        {"gsettings", "get", "org.gnome.mutter", "experimental-features"}, session.environment());
    if (features.find("'scale-monitor-framebuffer'") != std::string::npos) {
        return;
    }
    const auto open = features.find('[');
    const auto close = features.rfind(']');
    if (open == std::string::npos || close == std::string::npos) {
        throw std::runtime_error("gsettings gave mutter's experimental features as " + features);
    }
    const std::string others = features.substr(open + 1, close - open - 1);
    session.addSettings("[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer'" +
                        (others.empty() ? "" : ", " + others) + "]\n");
}

// What GNOME's display settings read of mutter's one monitor, from its DisplayConfig's
// GetCurrentState as gdbus prints it: (uint32 SERIAL, [(('CONNECTOR', ...), [('MODE', WIDTH,
// HEIGHT, RATE, PREFERRED SCALE, [SCALES], {...})], {...})], [(X, Y, SCALE, uint32 ...)], {...}).
struct MonitorState {
    std::string serial;
    std::string connector;
    std::string mode;
    int width = 0;
    std::vector<double> scales;
    // The logical monitor's, now.
    double scale = 0;
    // Monitors laid out in logical pixels, as fractional scaling has them.
    bool logical = false;
};

std::optional<MonitorState> monitorState(const std::string& text) {
    std::size_t at = 0;
    // The text between `open` and `close`, from where the last one ended.
    const auto take = [&](const std::string& open, const std::string& close) {
        const std::size_t from = text.find(open, at);
        const std::size_t start = from == std::string::npos ? from : from + open.size();
        const std::size_t end = text.find(close, start == std::string::npos ? text.size() : start);
        if (end == std::string::npos) {
            throw std::invalid_argument(open);
        }
        at = end + close.size();
        return text.substr(start, end - start);
    };
    try {
        MonitorState state;
        state.serial = take("(uint32 ", ",");
        state.connector = take("[(('", "'");
        state.mode = take("[('", "'");
        state.width = std::stoi(take(", ", ","));
        std::istringstream scales(take("[", "]"));
        for (std::string scale; std::getline(scales, scale, ',');) {
            state.scales.push_back(std::stod(scale));
        }
        const std::string place = take("[(", ", uint32 ");
        state.scale = std::stod(place.substr(place.rfind(", ") + 2));
        state.logical = text.find("'layout-mode': <uint32 1>") != std::string::npos;
        return state;
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

// Scales mutter's one monitor to the scale it offers nearest `scale`, as GNOME's display
// settings do, through org.gnome.Mutter.DisplayConfig (with gdbus, for its structured
// arguments), and waits until its Xwayland on `display` shows the screen that makes: the
// monitor's own size where mutter lays monitors out in its pixels (whole scales alone), else
// the logical size, or that times the next whole scale where Xwayland scales natively. Throws
// DesktopUnavailable where mutter (`version`) offers no such scale at this monitor's size.
void scaleMonitor(const UserSession& session, const std::string& display,
                  const std::string& version, double scale) {
    const Environment environment = session.environment();
    const std::vector<std::string> displayConfig = {"gdbus",
                                                    "call",
                                                    "--session",
                                                    "--dest",
                                                    "org.gnome.Mutter.DisplayConfig",
                                                    "--object-path",
                                                    "/org/gnome/Mutter/DisplayConfig",
                                                    "--method"};
    std::vector<std::string> command = displayConfig;
    command.push_back("org.gnome.Mutter.DisplayConfig.GetCurrentState");
    const auto state = [&] { return outputOf(command, environment); };
    const auto before = monitorState(state());
    // A list that reads as no scale at all is a state this reader does not know, not a lack.
    if (!before || before->scales.empty()) {
        throw std::runtime_error("mutter's display state is not as expected: " + state());
    }
    double nearest = 0;
    std::string offered;
    for (const double value : before->scales) {
        offered += (offered.empty() ? "" : ", ") + std::to_string(value);
        if (std::abs(value - scale) < std::abs(nearest - scale)) {
            nearest = value;
        }
    }
    if (std::abs(nearest - scale) > 0.1) {
        throw DesktopUnavailable(version + " offers no scale of " + std::to_string(scale) +
                                 " on a monitor of " + before->mode + ", only " + offered);
    }
    // In logical pixels, or that many times the next whole scale above it where Xwayland
    // scales natively (GNOME 50), so that X programs draw at least at the monitor's own size.
    const int logicalWidth = static_cast<int>(std::lround(before->width / nearest));
    const std::vector<int> expected =
        before->logical
            ? std::vector<int>{logicalWidth, logicalWidth * static_cast<int>(std::ceil(nearest))}
            : std::vector<int>{before->width};
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", nearest);
    std::vector<std::string> apply = displayConfig;
    apply.insert(apply.end(),
                 {"org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", before->serial, "1",
                  "[(0, 0, " + std::string(text) + ", uint32 0, true, [('" + before->connector +
                      "', '" + before->mode + "', @a{sv} {})])]",
                  "@a{sv} {}"});
    runCommand(apply, environment);
    const auto after = monitorState(state());
    if (!after || std::abs(after->scale - nearest) > 1e-6) {
        throw std::runtime_error("mutter did not take the scale " + std::string(text) + ": " +
                                 state());
    }
    // A connection sees the screen's size as it was when it opened.
    int width = 0;
    if (!pollUntil(std::chrono::seconds(10), std::chrono::milliseconds(100), [&] {
            width = xprobe::Connection(display).screenWidth();
            return std::any_of(expected.begin(), expected.end(),
                               [&](int size) { return std::abs(width - size) <= 1; });
        })) {
        throw std::runtime_error("mutter's Xwayland on " + display + " shows " +
                                 std::to_string(width) + " pixels across at scale " + text +
                                 ", not " + std::to_string(expected.front()));
    }
}

// Why mutter's screen cast cannot be read here, in one line; nothing where it can.
std::optional<std::string> screenCastMissing() {
    return missingProgram({"pipewire", "wireplumber", "gst-launch-1.0"},
                          " (mutter's screen cast is read through PipeWire)");
}

// Through mutter's remote desktop on the session's bus, opened as the desktop starts: mutter
// makes the session's virtual keyboard and pointer when it starts, and events sent before they
// are there are lost.
class MutterRemoteInput : public Input {
  public:
    explicit MutterRemoteInput(const std::string& busAddress) : remote_(busAddress) {
        const auto created = remote_.call(MUTTER_REMOTE, "/org/gnome/Mutter/RemoteDesktop",
                                          MUTTER_REMOTE, "CreateSession");
        if (!created || created->texts.empty() ||
            !remote_.call(MUTTER_REMOTE, created->texts.front(), MUTTER_REMOTE_SESSION, "Start")) {
            throw std::runtime_error("mutter opened no remote-desktop session: " +
                                     remote_.lastError());
        }
        session_ = created->texts.front();
        // mutter drops the first key of a keyboard that its remote desktop has just made
        // (docs/desktops.md); a keyboard a user has plugged in has long since typed its first
        // one. A lone Shift, before any window can have the focus, takes that place.
        type(XK_Shift_L);
        // Its pointer moves only by steps from where it is; against the top-left corner it
        // stops at 0,0, from where movePointer counts.
        remote_.call(MUTTER_REMOTE, session_, MUTTER_REMOTE_SESSION, "NotifyPointerMotionRelative",
                     {Argument::real64(-100000.0), Argument::real64(-100000.0)});
    }

    void pressKey(unsigned long keysym) override {
        if (const auto error = type(keysym)) {
            throw std::runtime_error("mutter took no key from its remote desktop: " + *error);
        }
    }

    // Without a screen cast there is no absolute motion; the pointer moves from where it was,
    // and stops at the screen's edges.
    void movePointer(int x, int y) override {
        if (!remote_.call(MUTTER_REMOTE, session_, MUTTER_REMOTE_SESSION,
                          "NotifyPointerMotionRelative",
                          {Argument::real64(x - pointerX_), Argument::real64(y - pointerY_)})) {
            throw std::runtime_error("mutter took no pointer motion from its remote desktop: " +
                                     remote_.lastError());
        }
        pointerX_ = x;
        pointerY_ = y;
    }

  private:
    // Presses and releases a key; the bus's error when mutter did not take it.
    std::optional<std::string> type(unsigned long keysym) {
        for (const bool pressed : {true, false}) {
            if (!remote_.call(MUTTER_REMOTE, session_, MUTTER_REMOTE_SESSION,
                              "NotifyKeyboardKeysym",
                              {Argument::uint32(static_cast<std::uint32_t>(keysym)),
                               Argument::boolean(pressed)})) {
                return remote_.lastError();
            }
        }
        return std::nullopt;
    }

    BusClient remote_;
    std::string session_;
    int pointerX_ = 0;
    int pointerY_ = 0;
};

} // namespace

std::optional<bool> gnomeOverviewActive(BusClient& shell) {
    const auto reply =
        shell.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                   {Argument::string("org.gnome.Shell"), Argument::string("OverviewActive")});
    if (!reply || reply->numbers.empty()) {
        return std::nullopt;
    }
    return reply->numbers.front() != 0;
}

void prepareGnomeShellHome(const UserSession& session) {
    const std::string shellData = session.folder() + "/home/.local/share/gnome-shell";
    std::filesystem::create_directories(shellData);
    std::ofstream(shellData + "/lock-warning-shown").flush();
    session.addSettings("[org/gnome/desktop/interface]\nenable-hot-corners=false\n");
}

void finishGnomeShellStart(Process& shell, const std::string& busAddress, Input& input,
                           bool inOverview) {
    // Its startup animation into the overview is done once it logs this; keys typed before
    // then may be lost.
    waitUntil(
        [&] { return shell.standardError().find("GNOME Shell started at ") != std::string::npos; },
        shell, "GNOME Shell's start", std::chrono::seconds(60));
    if (inOverview) {
        return;
    }
    // A window shows only as a thumbnail in the overview; a user closes it with Escape, and so
    // does this, through the shell's keyboard, until the shell says it is closed.
    BusClient client(busAddress);
    auto lastPress = std::chrono::steady_clock::time_point{};
    std::optional<bool> active;
    waitUntil(
        [&] {
            active = gnomeOverviewActive(client);
            if (active.value_or(true) &&
                std::chrono::steady_clock::now() - lastPress > std::chrono::seconds(5)) {
                input.pressKey(XK_Escape);
                lastPress = std::chrono::steady_clock::now();
            }
            return active == false;
        },
        shell, "GNOME Shell without its overview");
}

std::unique_ptr<Desktop> startGnomeShellWayland(const DesktopKind& kind,
                                                const DesktopOptions& options,
                                                std::unique_ptr<XServer>) {
    auto parts = std::make_unique<ShellParts>(options.idle);
    const UserSession& session = parts->session;
    std::vector<std::string> arguments = {"--wayland", "--headless"};
    for (int monitor = 0; monitor < options.monitors; ++monitor) {
        arguments.insert(arguments.end(),
                         {"--virtual-monitor",
                          std::to_string(options.width) + "x" + std::to_string(options.height)});
    }
    if (options.animations) {
        // The shell turns its animations off where it draws in software, as here; a user's GPU
        // has them on. GNOME Shell 43 has no way to force them.
        if (everythingPrintedBy({"gnome-shell", "--help"}).find("--force-animations") ==
            std::string::npos) {
            throw DesktopUnavailable(firstLineOf({"gnome-shell", "--version"}) +
                                     " cannot force its animations on without a GPU");
        }
        arguments.push_back("--force-animations");
    }
    if (options.scale != std::floor(options.scale)) {
        allowFractionalScales(session);
    }
    prepareGnomeShellHome(session);
    for (const auto& [path, contents] : options.home) {
        session.addHomeFile(path, contents);
    }
    Environment environment = session.environment();
    parts->systemBus = std::make_unique<Bus>(Bus::Kind::System);
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = parts->systemBus->address();
    if (!options.installed.empty()) {
        // Where a package's programs and desktop entries are, before the system's own.
        const char* path = std::getenv("PATH");
        environment["PATH"] = options.installed + "/bin:" + (path ? path : "/usr/bin:/bin");
        environment["XDG_DATA_DIRS"] = options.installed + "/share:/usr/local/share:/usr/share";
    }
    // GNOME's session starts PipeWire beside it, for its screen casts.
    const auto noScreenCast = screenCastMissing();
    if (!noScreenCast) {
        parts->pipewire = std::make_unique<Process>("pipewire", std::vector<std::string>{},
                                                    environment, Spawn{.endGently = true});
        waitUntil(
            [&] { return std::filesystem::exists(session.runtimeDirectory() + "/pipewire-0"); },
            *parts->pipewire, "pipewire");
        parts->wireplumber = std::make_unique<Process>("wireplumber", std::vector<std::string>{},
                                                       environment, Spawn{.endGently = true});
    }
    // GNOME's session runs it on the session's own bus; its group holds its Xwayland.
    Process& shell = parts->start("gnome-shell", arguments, environment);
    Desktop::About about{.display =
                             waitForDisplay([&] { return shell.standardError(); },
                                            "Using public X11 display ", shell, "GNOME Shell"),
                         .version = firstLineOf({"gnome-shell", "--version"}),
                         .busAddress = session.busAddress(),
                         .outputWidth = options.width,
                         .outputHeight = options.height};
    if (noScreenCast) {
        about.outputNote = *noScreenCast;
    }
    // Its Xwayland admits only clients with the cookie that the session exports as XAUTHORITY;
    // this process's own connections and the programs it starts take it the same way.
    std::string authority;
    for (const auto& entry : std::filesystem::directory_iterator(session.runtimeDirectory())) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
            authority = entry.path().string();
        }
    }
    if (authority.empty()) {
        throw std::runtime_error("GNOME Shell's mutter wrote no Xwayland authority file: " +
                                 shell.errorTail());
    }
    parts->authority = std::make_unique<ScopedVariable>("XAUTHORITY", authority);
    waitUntilManaging(about.display, shell, "GNOME Shell's X window manager");
    auto input = std::make_unique<MutterRemoteInput>(about.busAddress);
    finishGnomeShellStart(shell, about.busAddress, *input, options.inOverview);
    if (options.scale != 1) {
        scaleMonitor(session, about.display, about.version, options.scale);
    }
    if (options.idle.after.count() > 0 || options.login) {
        parts->idle = std::make_unique<GnomeIdleServices>(
            session, about.display, options.idle,
            options.login ? std::optional<std::string>(options.installed) : std::nullopt);
    }
    std::unique_ptr<OutputReader> output;
    if (!noScreenCast) {
        output = std::make_unique<MutterScreenCast>(environment);
    }
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input),
                                     std::move(output));
}

} // namespace harness
