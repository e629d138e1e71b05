// Asks the desktop session, over its D-Bus bus, to keep the screen from blanking while the
// static runs, and asks again whenever a service that can answer comes or comes back: the one
// way that reaches GNOME's and KDE's idle handling, on X11 and on Wayland.
#include "platform.h"

#include <dbus/dbus.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr const char* APPLICATION = "Tessavin";
constexpr const char* REASON = "Showing television static";

// The bus daemon answers its own questions at once; one that says nothing within this is taken
// as absent. Only the worker waits for it, never the picture.
constexpr int REPLY_TIMEOUT_MS = 500;
// How long the ending waits for the worker to let the session go: a bus that has hung, or whose
// socket is full, is not waited for beyond it. The release is sent within half of it.
constexpr int ENDING_TIMEOUT_MS = 500;
// GNOME's inhibit flag for "idle": the session is not marked idle, so it neither blanks nor
// locks.
constexpr std::uint32_t GNOME_INHIBIT_IDLE = 8;

struct Service {
    const char* name;
    const char* path;
    const char* interface;
    const char* release;
};

// The freedesktop interface first (KDE's kscreenlocker, GNOME's gsd-screensaver-proxy, and most
// others); GNOME's own session manager where no proxy runs.
constexpr Service FREEDESKTOP{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                              "org.freedesktop.ScreenSaver", "UnInhibit"};
constexpr Service GNOME{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                        "org.gnome.SessionManager", "Uninhibit"};
// In the order they are asked.
constexpr const Service* SERVICES[] = {&FREEDESKTOP, &GNOME};
constexpr int SERVICE_COUNT = 2;

// One inhibition asked for: of which service, from the owner it had then, through the call of
// `serial`; its cookie once the answer has come, or `refused` where an error came instead.
struct Inhibition {
    int service = -1;
    std::string owner;
    dbus_uint32_t serial = 0;
    std::optional<std::uint32_t> cookie;
    bool refused = false;
};

// The worker owns all of this for the whole run. Its connection is private to the program: both
// services drop an inhibition when its caller's connection goes, so a crash or a kill leaves
// nothing behind. Nothing here is destroyed at exit, since a worker that a hung bus holds may
// still be running then.
DBusConnection* bus = nullptr;
// Each service's owner (its unique name on the bus), empty while it has none.
std::string* owners = new std::string[SERVICE_COUNT];
// What the program holds, or last asked for.
Inhibition& held = *new Inhibition;
// Asked for and then superseded before the answer came: each one answered is given back.
std::vector<Inhibition>& superseded = *new std::vector<Inhibition>;

// The ending wakes the worker through `wake`, and the worker says through `done` that it has let
// go. Set as the program ends: a worker that had not begun by then does not begin.
int wake[2] = {-1, -1};
int done[2] = {-1, -1};
std::atomic<bool> ending{false};

// The session bus's address, as libdbus itself would find it, but never by autolaunching one:
// a program that merely wants the screen on must not start a bus for the session.
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return std::string(address).find("autolaunch:") == std::string::npos ? address : "";
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return "";
    }
    const std::string socket = std::string(runtime) + "/bus";
    struct stat status;
    if (stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != getuid()) {
        return "";
    }
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (escaped == nullptr) {
        return "";
    }
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

// Calls a method of the bus daemon itself and waits for its reply; null when none came.
DBusMessage* askBus(DBusMessage* message) {
    if (message == nullptr) {
        return nullptr;
    }
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, message, REPLY_TIMEOUT_MS, nullptr);
    dbus_message_unref(message);
    return reply;
}

DBusMessage* busMethod(const char* method, const char* argument = nullptr) {
    DBusMessage* message = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                        DBUS_INTERFACE_DBUS, method);
    if (message != nullptr && argument != nullptr &&
        !dbus_message_append_args(message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// Queues `message` (and lets it go); its serial, or 0 where it could not be queued. Sending
// never blocks: libdbus writes what the socket takes and keeps the rest for the worker's loop.
dbus_uint32_t send(DBusMessage* message) {
    dbus_uint32_t serial = 0;
    if (message != nullptr) {
        if (!dbus_connection_send(bus, message, &serial)) {
            serial = 0;
        }
        dbus_message_unref(message);
    }
    return serial;
}

bool connect(const std::string& address) {
    bus = dbus_connection_open_private(address.c_str(), nullptr);
    if (bus == nullptr) {
        return false;
    }
    // A bus that goes away must never end the program.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // The first message on a bus must be Hello; libdbus's own registration waits for its
    // answer without a bound, so it is sent here with one.
    DBusMessage* welcome = askBus(busMethod("Hello"));
    if (welcome == nullptr) {
        return false;
    }
    dbus_message_unref(welcome);
    return true;
}

// Subscribes to every change of the services' owners, then reads who owns them now: the bus
// handles one connection's messages in order, so no change falls between the two.
void followOwners() {
    for (int index = 0; index < SERVICE_COUNT; ++index) {
        const std::string rule =
            std::string("type='signal',sender='" DBUS_SERVICE_DBUS
                        "',interface='" DBUS_INTERFACE_DBUS "',member='NameOwnerChanged',arg0='") +
            SERVICES[index]->name + "'";
        DBusMessage* subscription = busMethod("AddMatch", rule.c_str());
        if (subscription != nullptr) {
            dbus_message_set_no_reply(subscription, TRUE);
        }
        send(subscription);
    }
    for (int index = 0; index < SERVICE_COUNT; ++index) {
        DBusMessage* reply = askBus(busMethod("GetNameOwner", SERVICES[index]->name));
        const char* owner = nullptr;
        if (reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
            owners[index] = owner;
        }
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
    }
}

DBusMessage* inhibitCall(const Service& service, const std::string& owner) {
    DBusMessage* call =
        dbus_message_new_method_call(owner.c_str(), service.path, service.interface, "Inhibit");
    if (call == nullptr) {
        return nullptr;
    }
    const char* application = APPLICATION;
    const char* reason = REASON;
    bool appended = false;
    if (&service == &GNOME) {
        // No toplevel window id: the program's X window means nothing on a Wayland session.
        std::uint32_t window = 0;
        std::uint32_t flags = GNOME_INHIBIT_IDLE;
        appended = dbus_message_append_args(call, DBUS_TYPE_STRING, &application, DBUS_TYPE_UINT32,
                                            &window, DBUS_TYPE_STRING, &reason, DBUS_TYPE_UINT32,
                                            &flags, DBUS_TYPE_INVALID);
    } else {
        appended = dbus_message_append_args(call, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING,
                                            &reason, DBUS_TYPE_INVALID);
    }
    if (!appended) {
        dbus_message_unref(call);
        return nullptr;
    }
    return call;
}

// Gives an inhibition back to the owner that granted it, where that owner is still there; an
// owner that has gone took it with it.
void giveBack(const Inhibition& inhibition) {
    if (!inhibition.cookie || owners[inhibition.service] != inhibition.owner) {
        return;
    }
    const Service& service = *SERVICES[inhibition.service];
    DBusMessage* call = dbus_message_new_method_call(inhibition.owner.c_str(), service.path,
                                                     service.interface, service.release);
    if (call == nullptr) {
        return;
    }
    const std::uint32_t cookie = *inhibition.cookie;
    dbus_message_set_no_reply(call, TRUE);
    if (!dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return;
    }
    send(call);
}

// Asks the first service that has an owner; nothing is held where none has.
void askFirstOwned() {
    held = {};
    for (int index = 0; index < SERVICE_COUNT; ++index) {
        if (owners[index].empty()) {
            continue;
        }
        const dbus_uint32_t serial = send(inhibitCall(*SERVICES[index], owners[index]));
        if (serial != 0) {
            held = {index, owners[index], serial, std::nullopt, false};
        }
        return;
    }
}

// After the owners changed: an inhibition whose owner went went with it. Where a service has a
// new owner, the session may have forgotten the program (a proxy forwards to a session manager
// that came back empty), or a better service came: the program gives back what it holds and
// asks again. Superseded calls whose owner went are never answered.
void reconsider(bool newOwner) {
    superseded.erase(std::remove_if(superseded.begin(), superseded.end(),
                                    [](const Inhibition& asked) {
                                        return owners[asked.service] != asked.owner;
                                    }),
                     superseded.end());
    if (held.service >= 0 && owners[held.service] != held.owner) {
        held = {};
    }
    if (held.service >= 0 && !newOwner) {
        return;
    }
    if (held.service >= 0 && !held.refused) {
        if (held.cookie) {
            giveBack(held);
        } else {
            superseded.push_back(held);
        }
    }
    askFirstOwned();
}

std::optional<std::uint32_t> cookieIn(DBusMessage* reply) {
    std::uint32_t cookie = 0;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
        return cookie;
    }
    return std::nullopt;
}

void handle(DBusMessage* message) {
    const int type = dbus_message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_SIGNAL &&
        dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
        dbus_message_has_sender(message, DBUS_SERVICE_DBUS)) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                   &before, DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID)) {
            return;
        }
        for (int index = 0; index < SERVICE_COUNT; ++index) {
            if (std::strcmp(name, SERVICES[index]->name) == 0 && owners[index] != after) {
                owners[index] = after;
                reconsider(*after != '\0');
            }
        }
        return;
    }
    if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) {
        return;
    }
    const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
    if (held.service >= 0 && serial == held.serial && !held.cookie && !held.refused) {
        held.cookie = cookieIn(message);
        held.refused = !held.cookie;
        return;
    }
    const auto asked = std::find_if(superseded.begin(), superseded.end(),
                                    [&](const Inhibition& one) { return one.serial == serial; });
    if (asked != superseded.end()) {
        Inhibition unwanted = *asked;
        superseded.erase(asked);
        unwanted.cookie = cookieIn(message);
        giveBack(unwanted);
    }
}

int elapsedSince(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
}

// Writes what is queued, waiting no longer than `timeoutMs` for the socket to take it.
void flushWithin(int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    while (dbus_connection_get_is_connected(bus) && dbus_connection_has_messages_to_send(bus)) {
        const int left = timeoutMs - elapsedSince(start);
        int socket = -1;
        if (left <= 0 || !dbus_connection_get_unix_fd(bus, &socket)) {
            return;
        }
        pollfd writable{socket, POLLOUT, 0};
        if (poll(&writable, 1, left) < 0 && errno != EINTR) {
            return;
        }
        dbus_connection_read_write(bus, 0);
    }
}

// Reads and handles what the bus sends until the program ends or the bus goes; then, at the
// ending, gives back what is held.
void serve() {
    int socket = -1;
    if (!dbus_connection_get_unix_fd(bus, &socket)) {
        return;
    }
    while (!ending) {
        // Messages that came in while the start-up's calls waited are queued already.
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            handle(message);
            dbus_message_unref(message);
        }
        if (!dbus_connection_get_is_connected(bus)) {
            return;
        }
        const short outgoing = dbus_connection_has_messages_to_send(bus) ? POLLOUT : 0;
        pollfd watched[2] = {{socket, static_cast<short>(POLLIN | outgoing), 0},
                             {wake[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (watched[1].revents != 0) {
            break;
        }
        dbus_connection_read_write(bus, 0);
    }
    if (held.service >= 0) {
        giveBack(held);
        flushWithin(ENDING_TIMEOUT_MS / 2);
    }
}

// On the worker, for the whole run.
void keepSessionAwake() {
    const std::string address = sessionBusAddress();
    if (!ending && !address.empty() && connect(address)) {
        followOwners();
        askFirstOwned();
        serve();
    }
    if (bus != nullptr) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    const char byte = 0;
    while (write(done[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

// At the program's end: wakes the worker and waits, within a bound, for it to let go. A worker
// that a hung bus holds is left to the process's exit, which ends the connection and so every
// inhibition with it.
void endSession() {
    ending = true;
    const char byte = 0;
    while (write(wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    const auto start = std::chrono::steady_clock::now();
    pollfd finished{done[0], POLLIN, 0};
    int left = ENDING_TIMEOUT_MS;
    while (poll(&finished, 1, left) < 0 && errno == EINTR &&
           (left = ENDING_TIMEOUT_MS - elapsedSince(start)) > 0) {
    }
}

} // namespace

void holdSessionAwake() {
    if (pipe2(wake, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(done, O_CLOEXEC) != 0) {
        close(wake[0]);
        close(wake[1]);
        return;
    }
    try {
        // Through a lambda, not a reference to the function: on armhf a function's address
        // carries the Thumb bit, which UBSan takes for a misaligned reference.
        std::thread([] { keepSessionAwake(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the screen may blank, as where no session answers.
        return;
    }
    std::atexit(endSession);
}
