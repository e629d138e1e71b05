// Asks the desktop session, over its D-Bus bus, to keep the screen from blanking while the
// static runs: the one way that reaches GNOME's and KDE's idle handling, on X11 and on Wayland.
#include "platform.h"

#include <dbus/dbus.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr const char* APPLICATION = "Tessavin";
constexpr const char* REASON = "Showing television static";

// The bus daemon answers its own questions at once; one that says nothing within this is taken
// as absent. Only the worker waits for it, never the picture.
constexpr int REPLY_TIMEOUT_MS = 500;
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

// A private connection of the program's own, open for the whole run: both services drop an
// inhibition when its caller's connection goes, so a crash or a kill leaves nothing behind.
// The worker that asks the session holds `talking` while it uses the connection: libdbus's
// handshake with a bus daemon that accepted the connection and then stopped waits without any
// bound. Never destroyed, since the worker may still hold it as the program exits.
std::mutex& talking = *new std::mutex;
// Set as the program ends: a worker that had not begun by then does not begin.
std::atomic<bool> ending{false};
DBusConnection* bus = nullptr;
const Service* asked = nullptr;
DBusPendingCall* request = nullptr;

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
    // Filled in by stat().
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

DBusMessage* busMethod(const char* method) {
    return dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                        method);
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

bool hasOwner(const char* name) {
    DBusMessage* question = busMethod("NameHasOwner");
    if (question != nullptr &&
        !dbus_message_append_args(question, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        dbus_message_unref(question);
        return false;
    }
    DBusMessage* reply = askBus(question);
    dbus_bool_t owned = FALSE;
    if (reply != nullptr) {
        if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID)) {
            owned = FALSE;
        }
        dbus_message_unref(reply);
    }
    return owned == TRUE;
}

DBusMessage* inhibitCall(const Service& service) {
    DBusMessage* call =
        dbus_message_new_method_call(service.name, service.path, service.interface, "Inhibit");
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

// The cookie of an answered request; nothing when the service refused or never answered.
bool collectCookie(std::uint32_t& cookie) {
    if (request == nullptr) {
        return false;
    }
    // What has arrived is read without waiting; a service still silent by now is not waited
    // for, since the program is ending.
    while (dbus_connection_read_write(bus, 0) &&
           dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    bool answered = false;
    if (dbus_pending_call_get_completed(request)) {
        DBusMessage* reply = dbus_pending_call_steal_reply(request);
        if (reply != nullptr) {
            answered =
                dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
                dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
            dbus_message_unref(reply);
        }
    }
    dbus_pending_call_unref(request);
    request = nullptr;
    return answered;
}

void closeBus() {
    if (bus != nullptr) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
}

// On a clean ending (Escape, the close button): the session may blank the screen again at
// once, rather than when it notices the connection has gone.
void releaseSession() {
    std::uint32_t cookie = 0;
    if (collectCookie(cookie)) {
        DBusMessage* call = dbus_message_new_method_call(asked->name, asked->path, asked->interface,
                                                         asked->release);
        if (call != nullptr &&
            dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
            dbus_connection_send(bus, call, nullptr);
            dbus_connection_flush(bus);
        }
        if (call != nullptr) {
            dbus_message_unref(call);
        }
    }
    closeBus();
}

// On the worker: the whole conversation, up to the request sent.
void askSession() {
    const std::lock_guard<std::mutex> held(talking);
    if (ending) {
        return;
    }
    const std::string address = sessionBusAddress();
    if (address.empty() || !connect(address)) {
        closeBus();
        return;
    }
    if (hasOwner(FREEDESKTOP.name)) {
        asked = &FREEDESKTOP;
    } else if (hasOwner(GNOME.name)) {
        asked = &GNOME;
    } else {
        closeBus();
        return;
    }
    // Sent without waiting: the answer, the cookie, is needed only at the end.
    DBusMessage* call = inhibitCall(*asked);
    const bool sent = call != nullptr && dbus_connection_send_with_reply(bus, call, &request, -1) &&
                      request != nullptr;
    if (call != nullptr) {
        dbus_message_unref(call);
    }
    if (!sent) {
        closeBus();
        return;
    }
    dbus_connection_flush(bus);
}

// At the program's end. A worker still waiting on a silent bus is left to the process's exit,
// which ends the connection and so every inhibition with it.
void endSession() {
    ending = true;
    const std::unique_lock<std::mutex> held(talking, std::try_to_lock);
    if (held.owns_lock() && bus != nullptr) {
        releaseSession();
    }
}

} // namespace

void holdSessionAwake() {
    // The connection passes from the worker to the program's ending.
    dbus_threads_init_default();
    std::atexit(endSession);
    try {
        // Through a lambda, not a reference to the function: on armhf a function's address
        // carries the Thumb bit, which UBSan takes for a misaligned reference.
        std::thread([] { askSession(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the screen may blank, as where no session answers.
    }
}
