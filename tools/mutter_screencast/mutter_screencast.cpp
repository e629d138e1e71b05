// Reads what mutter shows on its primary monitor as GNOME's screen recorder does: a screencast
// session of org.gnome.Mutter.ScreenCast on the session bus, whose stream mutter serves over
// PipeWire, and a frame of that stream taken by GStreamer's pipewiresrc into a PNG file.
// The session lives as long as this program's connection to the bus, so the frame is taken
// while it runs.
// usage: mutter_screencast FILE   (the bus is $DBUS_SESSION_BUS_ADDRESS; PipeWire's socket
// is in $XDG_RUNTIME_DIR)
// Exits 1, saying why in one line, on any failure.
#include <dbus/dbus.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* SERVICE = "org.gnome.Mutter.ScreenCast";

int fail(const std::string& what) {
    std::fprintf(stderr, "mutter_screencast: %s\n", what.c_str());
    return 1;
}

class Bus {
  public:
    Bus() {
        dbus_error_init(&error_);
        connection_ = dbus_bus_get(DBUS_BUS_SESSION, &error_);
    }
    ~Bus() { dbus_error_free(&error_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return connection_ != nullptr; }
    std::string error() const {
        return std::string(error_.name != nullptr ? error_.name : "") + ": " +
               (error_.message != nullptr ? error_.message : "");
    }

    // Calls a method whose arguments `append` adds; the object path it answers with, if any,
    // or an empty one for a call that answers nothing; nothing on an error.
    template <typename Append>
    std::optional<std::string> call(const std::string& path, const char* interface,
                                    const char* method, Append append) {
        DBusMessage* message =
            dbus_message_new_method_call(SERVICE, path.c_str(), interface, method);
        DBusMessageIter arguments;
        dbus_message_iter_init_append(message, &arguments);
        append(arguments);
        dbus_error_free(&error_);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(connection_, message, 10000, &error_);
        dbus_message_unref(message);
        if (reply == nullptr) {
            return std::nullopt;
        }
        std::string answer;
        DBusMessageIter values;
        if (dbus_message_iter_init(reply, &values) &&
            dbus_message_iter_get_arg_type(&values) == DBUS_TYPE_OBJECT_PATH) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&values, &text);
            answer = text;
        }
        dbus_message_unref(reply);
        return answer;
    }

    // The PipeWire node that mutter announces for `stream`, within `patience`.
    std::optional<std::uint32_t> waitForNode(const std::string& stream,
                                             std::chrono::milliseconds patience) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            dbus_connection_read_write(connection_, 100);
            while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
                std::optional<std::uint32_t> node;
                dbus_uint32_t id = 0;
                if (dbus_message_is_signal(message, "org.gnome.Mutter.ScreenCast.Stream",
                                           "PipeWireStreamAdded") &&
                    stream == dbus_message_get_path(message) &&
                    dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id,
                                          DBUS_TYPE_INVALID)) {
                    node = id;
                }
                dbus_message_unref(message);
                if (node) {
                    return node;
                }
            }
        }
        return std::nullopt;
    }

    void watchStreams() {
        dbus_bus_add_match(connection_,
                           "type='signal',interface='org.gnome.Mutter.ScreenCast.Stream',"
                           "member='PipeWireStreamAdded'",
                           nullptr);
    }

  private:
    DBusError error_;
    DBusConnection* connection_ = nullptr;
};

void noArguments(DBusMessageIter&) {}

void emptyOptions(DBusMessageIter& arguments) {
    DBusMessageIter options;
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options);
    dbus_message_iter_close_container(&arguments, &options);
}

// The primary monitor (an empty connector), with the pointer left out of the picture.
void primaryMonitorWithoutPointer(DBusMessageIter& arguments) {
    const char* connector = "";
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &connector);
    DBusMessageIter options;
    DBusMessageIter entry;
    DBusMessageIter value;
    const char* key = "cursor-mode";
    const dbus_uint32_t hidden = 0;
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options);
    dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_UINT32_AS_STRING, &value);
    dbus_message_iter_append_basic(&value, DBUS_TYPE_UINT32, &hidden);
    dbus_message_iter_close_container(&entry, &value);
    dbus_message_iter_close_container(&options, &entry);
    dbus_message_iter_close_container(&arguments, &options);
}

// A frame of PipeWire node `node` into the PNG file `file`, through gst-launch-1.0; how it
// ended, as waitpid tells it, NO_FRAME where it took no frame within FRAME_PATIENCE, or
// NOT_STARTED where it could not be started.
constexpr std::chrono::seconds FRAME_PATIENCE(45);
constexpr int NO_FRAME = -1;
constexpr int NOT_STARTED = -2;

int takeFrame(std::uint32_t node, const std::string& file) {
    const pid_t child = fork();
    if (child < 0) {
        return NOT_STARTED;
    }
    if (child == 0) {
        const std::string path = "path=" + std::to_string(node);
        const std::string location = "location=" + file;
        // The third frame, each written over the last: the first that mutter sends a new
        // stream may be one it recorded before the stream was linked.
        execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "pipewiresrc", path.c_str(),
               "num-buffers=3", "!", "videoconvert", "!", "pngenc", "snapshot=false", "!",
               "multifilesink", location.c_str(), static_cast<char*>(nullptr));
        std::perror("mutter_screencast: gst-launch-1.0");
        _exit(127);
    }
    // mutter sends a frame when its picture changes; a stream that sends none in this long
    // is a fault to tell, not a wait for ever. Its three frames of a scaled Full HD output have
    // taken tens of seconds on two loaded cores; the harness gives the whole tool a minute.
    const auto end = std::chrono::steady_clock::now() + FRAME_PATIENCE;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return NO_FRAME;
        }
        usleep(20000);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mutter_screencast FILE\n");
        return 2;
    }
    Bus bus;
    if (!bus.connected()) {
        return fail("no session bus: " + bus.error());
    }
    bus.watchStreams();
    const auto session = bus.call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                                  "CreateSession", emptyOptions);
    if (!session || session->empty()) {
        return fail("CreateSession: " + bus.error());
    }
    const char* sessionInterface = "org.gnome.Mutter.ScreenCast.Session";
    const auto stream =
        bus.call(*session, sessionInterface, "RecordMonitor", primaryMonitorWithoutPointer);
    if (!stream || stream->empty()) {
        return fail("RecordMonitor: " + bus.error());
    }
    if (!bus.call(*session, sessionInterface, "Start", noArguments)) {
        return fail("Start: " + bus.error());
    }
    const auto node = bus.waitForNode(*stream, std::chrono::seconds(10));
    if (!node) {
        return fail("mutter announced no PipeWire stream within 10 s");
    }
    const int status = takeFrame(*node, argv[1]);
    const int forkError = errno;
    bus.call(*session, sessionInterface, "Stop", noArguments);
    if (status == NOT_STARTED) {
        return fail(std::string("cannot start gst-launch-1.0: ") + std::strerror(forkError));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string how = " (status " + std::to_string(status) + ")";
        if (status == NO_FRAME) {
            how = " within " + std::to_string(FRAME_PATIENCE.count()) + " s";
        }
        return fail("gst-launch-1.0 took no frame of PipeWire node " + std::to_string(*node) + how);
    }
    return 0;
}
