// A login's folders and bus, and GNOME's idle services run without systemd.
#include "session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace harness {

namespace {

constexpr const char* GNOME_SESSION = "/usr/libexec/gnome-session-binary";
constexpr const char* GNOME_SESSION_SERVICE = "/usr/libexec/gnome-session-service";
constexpr const char* SCREENSAVER_PROXY = "/usr/libexec/gsd-screensaver-proxy";

// How this machine's GNOME session manager runs without systemd: its command and first
// arguments, or nothing where it cannot. GNOME 43's starts its components itself (--builtin);
// 48's is the service that systemd would start (--systemd-service); from 49 on that service is
// a program of its own, gnome-session-service.
std::optional<std::vector<std::string>> gnomeSessionManager() {
    if (access(GNOME_SESSION_SERVICE, X_OK) == 0) {
        return std::vector<std::string>{GNOME_SESSION_SERVICE, "--session=tessavin"};
    }
    if (access(GNOME_SESSION, X_OK) != 0) {
        return std::nullopt;
    }
    const std::string options = everythingPrintedBy({GNOME_SESSION, "--help"});
    for (const char* start : {"--builtin", "--systemd-service"}) {
        if (options.find(start) != std::string::npos) {
            return std::vector<std::string>{GNOME_SESSION, start, "--session=tessavin",
                                            "--disable-acceleration-check"};
        }
    }
    return std::nullopt;
}

const char* serviceName(GnomeIdleService service) {
    return service == GnomeIdleService::SessionManager ? "org.gnome.SessionManager"
                                                       : "org.freedesktop.ScreenSaver";
}

} // namespace

UserSession::UserSession(const IdleSession& idle)
    : folder_("tessavin-session"), runtime_(folder_.path() + "/runtime") {
    // Private folders, as a login gives: the compositor's Wayland socket and its Xwayland's
    // authority file go in the runtime folder, settings in the home folder.
    const std::string configuration = folder() + "/home/.config";
    std::filesystem::create_directories(configuration + "/gnome-session/sessions");
    std::filesystem::create_directories(configuration + "/glib-2.0/settings");
    std::filesystem::create_directory(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    // A session with nothing required: the tests start the services they need themselves.
    std::ofstream(configuration + "/gnome-session/sessions/tessavin.session")
        << "[GNOME Session]\nName=Tessavin tests\nRequiredComponents=\n";
    addSettings("[org/gnome/desktop/session]\nidle-delay=uint32 " +
                std::to_string(idle.after.count()) + "\n");
    const auto minutes = std::max<long long>(1, (idle.after.count() + 59) / 60);
    std::ofstream(configuration + "/kscreenlockerrc")
        << "[Daemon]\nAutolock=true\nTimeout=" << minutes << "\n";
    bus_ = std::make_unique<Bus>();
}

void UserSession::addSettings(const std::string& keyfile) const {
    // Every process of the session reads the same settings from this one file.
    std::ofstream file(folder() + "/home/.config/glib-2.0/settings/keyfile", std::ios::app);
    file << keyfile;
    if (!file.flush()) {
        throw std::runtime_error("cannot write the session's settings in " + folder());
    }
}

void UserSession::addHomeFile(const std::string& path, const std::string& contents) const {
    const std::filesystem::path file = std::filesystem::path(folder()) / "home" / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file);
    out << contents;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

Environment UserSession::environment() const {
    return {{"XDG_RUNTIME_DIR", runtime_},
            {"HOME", folder() + "/home"},
            {"XDG_CONFIG_HOME", folder() + "/home/.config"},
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"DISPLAY", std::nullopt}};
}

std::optional<std::string> gnomeIdleUnavailable() {
    if (gnomeSessionManager()) {
        return std::nullopt;
    }
    return "this gnome-session (with " + firstLineOf({"mutter", "--version"}) +
           ") runs only under systemd, which a test session cannot start";
}

void waitForOwners(const std::string& address, const std::vector<std::string>& names,
                   const std::vector<const Process*>& logs) {
    BusClient client(address);
    std::string missing;
    const bool up = pollUntil(std::chrono::seconds(60), std::chrono::milliseconds(50), [&] {
        missing.clear();
        for (const std::string& name : names) {
            if (!client.hasOwner(name)) {
                missing += (missing.empty() ? "" : ", ") + name;
            }
        }
        return missing.empty();
    });
    if (!up) {
        std::string tails;
        for (const Process* log : logs) {
            tails += "\n" + log->program() + ": " + log->errorTail(10);
        }
        throw std::runtime_error("the session's idle services did not come up (no owner of " +
                                 missing + ")" + tails);
    }
}

GnomeIdleServices::GnomeIdleServices(const UserSession& session, const std::string& display,
                                     const IdleSession& idle,
                                     const std::optional<std::string>& login)
    : busAddress_(session.busAddress()) {
    const auto sessionManager = gnomeSessionManager();
    if (!sessionManager) {
        throw std::runtime_error("this gnome-session cannot run without systemd");
    }
    sessionManager_ = *sessionManager;
    // gnome-session ends at once without a system bus; one of the test's own stands in.
    systemBus_ = std::make_unique<Bus>(Bus::Kind::System);
    environment_ = session.environment();
    environment_["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_->address();
    environment_["DISPLAY"] = display;
    if (login) {
        // The home's entries, as at a login, but not the system's (the settings daemons among
        // them): its configuration folders are an empty one of the session's own.
        const std::string system = session.folder() + "/system-configuration";
        std::filesystem::create_directories(system);
        environment_["XDG_CONFIG_DIRS"] = system;
        const char* path = std::getenv("PATH");
        environment_["PATH"] = *login + "/bin:" + (path ? path : "/usr/bin:/bin");
        environment_["XDG_DATA_DIRS"] = *login + "/share:/usr/local/share:/usr/share";
    } else if (sessionManager_.front() == GNOME_SESSION) {
        // It would start the desktop's autostart programs too (the settings daemons among
        // them); the tests start the services they want themselves.
        const std::string autostart = session.folder() + "/autostart";
        std::filesystem::create_directories(autostart);
        sessionManager_.push_back("--autostart=" + autostart);
    }
    std::vector<GnomeIdleService> started = {GnomeIdleService::SessionManager};
    if (!idle.withoutScreenSaverProxy) {
        started.push_back(GnomeIdleService::ScreenSaverProxy);
    }
    for (const GnomeIdleService which : started) {
        start(which);
    }
    waitForNames(started);
    // A session manager that systemd would run (48 on) waits in its initialisation for the unit
    // that tells it that the session's services are up (gnome-session-ctl --signal-init) before
    // it starts the autostart entries; the shell is up, so this says so in that unit's place.
    if (login && std::find(sessionManager_.begin(), sessionManager_.end(), "--builtin") ==
                     sessionManager_.end()) {
        BusClient client(busAddress_);
        if (!client.call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                         "org.gnome.SessionManager", "Initialized")) {
            throw std::runtime_error("gnome-session did not take its initialisation: " +
                                     client.lastError());
        }
    }
}

void GnomeIdleServices::start(GnomeIdleService which) {
    auto& service = services_[static_cast<int>(which)];
    if (which == GnomeIdleService::SessionManager) {
        service = std::make_unique<Process>(
            sessionManager_.front(),
            std::vector<std::string>(sessionManager_.begin() + 1, sessionManager_.end()),
            environment_, Spawn{.endGently = true});
    } else {
        service = std::make_unique<Process>(SCREENSAVER_PROXY, std::vector<std::string>{},
                                            environment_, Spawn{.endGently = true});
    }
}

void GnomeIdleServices::waitForNames(const std::vector<GnomeIdleService>& which) const {
    std::vector<std::string> owners;
    std::vector<const Process*> logs;
    for (const GnomeIdleService one : which) {
        owners.push_back(serviceName(one));
        logs.push_back(services_[static_cast<int>(one)].get());
    }
    waitForOwners(busAddress_, owners, logs);
}

void GnomeIdleServices::restart(GnomeIdleService which) {
    auto& service = services_[static_cast<int>(which)];
    if (!service) {
        throw std::logic_error("restarting an idle service that was never started");
    }
    BusClient client(busAddress_);
    const std::string name = serviceName(which);
    const std::string before = client.ownerOf(name);
    service->kill();
    start(which);
    // The name passes from the connection that died to the new one once the daemon has seen
    // the first go.
    if (!pollUntil(std::chrono::seconds(60), std::chrono::milliseconds(50), [&] {
            const std::string now = client.ownerOf(name);
            return !now.empty() && now != before;
        })) {
        throw std::runtime_error("the restarted " + name +
                                 " did not come back: " + service->errorTail(10));
    }
}

} // namespace harness
