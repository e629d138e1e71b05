// The table of desktop kinds, what each offers, and the checks made before one starts; what
// every desktop does alike.
#include "desktops.h"

#include "desktop_kinds.h"
#include "input.h"
#include "output.h"
#include "session.h"

#include <stdexcept>

namespace harness {

namespace {

using Offers = DesktopKind::Offers;

// One row for each kind, naming what it has; what a row leaves out, it lacks. A new compositor
// is a file with its parts and its factory, and a row here (with its factory's declaration in
// desktop_kinds.h).
const std::vector<DesktopKind> KINDS = {
    {.name = "NoManager", .offers = {.depth = true, .server = true}, .start = startBareX},
    {.name = "Openbox",
     .offers = {.depth = true, .server = true},
     .marksFullScreen = true,
     .closesWindows = true,
     .start = startOpenbox},
    {.name = "I3",
     .offers = {.depth = true, .server = true},
     .marksFullScreen = true,
     .closesWindows = true,
     .start = startI3},
    {.name = "GnomeX11",
     .offers = {.depth = true, .server = true, .idle = true},
     .marksFullScreen = true,
     .closesWindows = true,
     .start = startGnomeShellX11,
     .unavailable = gnomeShellX11Unavailable,
     .idleUnavailable = gnomeIdleUnavailable},
    {.name = "WestonXwayland", .marksFullScreen = true, .rootless = true, .start = startWeston},
    {.name = "GnomeWayland",
     .offers = {.monitors = true, .idle = true, .shell = true, .scale = true},
     .marksFullScreen = true,
     .closesWindows = true,
     .rootless = true,
     .start = startGnomeShellWayland,
     .idleUnavailable = gnomeIdleUnavailable},
    {.name = "KdeWayland",
     .offers = {.monitors = true,
                .idle = true,
                .scale = true,
                .programsScaleThemselves = true,
                .scaledMonitors = true},
     .marksFullScreen = true,
     .closesWindows = true,
     .rootless = true,
     .start = startKwinWayland,
     .unavailable = kwinUnavailable},
    {.name = "Labwc",
     .offers = {.monitors = true, .autostart = true, .scale = true, .scaledMonitors = true},
     .headlessSizeOnly = true,
     .marksFullScreen = true,
     .rootless = true,
     .start = startLabwc,
     .unavailable = labwcUnavailable},
    {.name = "Cage",
     .offers = {.scale = true},
     .headlessSizeOnly = true,
     .marksFullScreen = true,
     .rootless = true,
     .start = startCage,
     .unavailable = cageUnavailable},
};

// Refuses, before anything starts, what `kind` does not offer.
void check(const DesktopKind& kind, const DesktopOptions& options, bool server) {
    // Throws, so only the first mismatch is reported; `what` finishes the sentence "Openbox offers
    // no ...". A logic_error marks a mistake in the test, unlike the reasons unavailable() returns
    // for a skip.
    const auto refuse = [&](const std::string& what) {
        throw std::logic_error(std::string(kind.name) + " offers no " + what);
    };
    if (options.depth != 24 && !kind.offers.depth) {
        refuse("depth other than 24");
    }
    if (options.monitors != 1 && !kind.offers.monitors) {
        refuse("outputs of its own (an X desk of several monitors is a DummyXorg)");
    }
    // `server` is true only from startDesktopOn; startDesktop passes false, so this never stops
    // it.
    if (server && !kind.offers.server) {
        refuse("run on a server of the caller's");
    }
    if (options.idle.after.count() > 0 && !kind.offers.idle) {
        refuse("idle services (only GNOME's and KDE's sessions have them here)");
    }
    // The defaults are 1024 x 768, so these kinds refuse untouched options: the caller has to set
    // 1280 x 720 itself.
    if (kind.headlessSizeOnly &&
        (options.width != HEADLESS_WIDTH || options.height != HEADLESS_HEIGHT)) {
        refuse("output size but wlroots' headless " + std::to_string(HEADLESS_WIDTH) + " x " +
               std::to_string(HEADLESS_HEIGHT));
    }
    if (!options.autostart.empty() && !kind.offers.autostart) {
        refuse("autostart file of the caller's");
    }
    // One flag stands for all five options, so setting any of them on a kind without `shell` ends
    // here.
    if ((options.inOverview || options.animations || !options.installed.empty() || options.login ||
         !options.home.empty()) &&
        !kind.offers.shell) {
        refuse("GNOME Shell's overview, animations, launcher or login");
    }
    if (options.scale != 1 && !kind.offers.scale) {
        refuse("display scaling");
    }
    // GnomeWayland takes two monitors at scale 1, or one at 1.25, but not two at 1.25; KdeWayland
    // and Labwc take all three.
    if (options.monitors > 1 && options.scale != 1 && !kind.offers.scaledMonitors) {
        // GNOME's monitor configuration, as the harness sends it, holds the first monitor alone,
        // which would switch the others off.
        refuse("scale for several outputs");
    }
    if (options.programsScaleThemselves && !kind.offers.programsScaleThemselves) {
        refuse("choice to let X programs scale themselves");
    }
    // Comes after the offers, so a scale of 5 is "no display scaling of" on KdeWayland but "offers
    // no display scaling" on Openbox. Both ends, 1 and 4, are allowed.
    if (options.scale < 1 || options.scale > 4) {
        throw std::logic_error("no display scaling of " + std::to_string(options.scale));
    }
    if (options.width <= 0 || options.height <= 0 || options.monitors < 1) {
        throw std::logic_error("no desktop of " + std::to_string(options.monitors) +
                               " outputs of " + std::to_string(options.width) + " x " +
                               std::to_string(options.height));
    }
}

} // namespace

const std::vector<DesktopKind>& desktopKinds() {
    return KINDS;
}

// The match is exact, case included. The reference is to a row of KINDS, which lasts as long as
// the program, so a Desktop can keep it.
const DesktopKind& desktopKind(const std::string& name) {
    for (const DesktopKind& kind : KINDS) {
        if (name == kind.name) {
            return kind;
        }
    }
    throw std::logic_error("no desktop kind named " + name);
}

// Asks about the machine only. An option the kind does not offer gives no reason here: idle
// services on Openbox return nothing, and startDesktop then throws.
std::optional<std::string> unavailable(const DesktopKind& kind, const DesktopOptions& options) {
    // The kind's own reason comes first; its idle services matter only once the desktop itself can
    // run.
    if (kind.unavailable != nullptr) {
        if (auto why = kind.unavailable()) {
            return why;
        }
    }
    // A login is the idle services' session manager, starting the home's entries.
    if ((options.idle.after.count() > 0 || options.login) && kind.idleUnavailable != nullptr) {
        return kind.idleUnavailable();
    }
    return std::nullopt;
}

std::unique_ptr<Desktop> startDesktop(const std::string& name, DesktopOptions options) {
    const DesktopKind& kind = desktopKind(name);
    // Must stay ahead of the factory call, so that a refused request leaves no process behind.
    check(kind, options, false);
    return kind.start(kind, options, nullptr);
}

// Takes the server over: if the name or the check throws, the server is destroyed with the
// parameter. The factory gets default options, whose 1024 x 768 and single monitor say nothing
// about the server's real layout.
std::unique_ptr<Desktop> startDesktopOn(const std::string& name, std::unique_ptr<XServer> server) {
    const DesktopKind& kind = desktopKind(name);
    check(kind, {}, true);
    return kind.start(kind, {}, std::move(server));
}

// `parts` and `input` must not be null, as the methods below use them unchecked; only `output` may
// be. `kind` is kept by reference and must outlive the desktop.
Desktop::Desktop(const DesktopKind& kind, About about, std::unique_ptr<Parts> parts,
                 std::unique_ptr<Input> input, std::unique_ptr<OutputReader> output)
    : kind_(kind), about_(std::move(about)), parts_(std::move(parts)), input_(std::move(input)),
      output_(std::move(output)) {}

// Defined here because desktops.h only declares Input, and deleting through its unique_ptr needs
// the whole type. Members go in reverse order, so output_ and input_ end before parts_.
Desktop::~Desktop() = default;

std::string Desktop::managerLog() const {
    return parts_->manager != nullptr ? parts_->manager->standardError() : std::string();
}

void Desktop::pressKey(unsigned long keysym) {
    input_->pressKey(keysym);
}

void Desktop::movePointer(int x, int y) {
    input_->movePointer(x, y);
}

// Callers can ask readsOutput() first to avoid the throw.
xprobe::Capture Desktop::readOutput() {
    if (output_ == nullptr) {
        throw std::logic_error(std::string(kind_.name) + " has no output reader here");
    }
    return output_->read();
}

// A manager alone is not enough: the pointer may be a compositor's, kept for its log, and xManager
// tells the two apart.
void Desktop::killManager() {
    if (parts_->manager == nullptr || !parts_->xManager) {
        throw std::logic_error(std::string(kind_.name) + " has no X window manager to kill");
    }
    // The pointer stays set afterwards, so managerLog() still asks the same Process for what it
    // wrote.
    parts_->manager->kill();
}

} // namespace harness
