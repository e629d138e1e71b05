// Reads what kwin shows on its active screen through its ScreenShot2 interface on the session
// bus, as Spectacle does, and writes it to stdout as a binary PPM. kwin answers only programs
// that a desktop file lists with that interface in X-KDE-DBUS-Restricted-Interfaces.
// usage: kwin_screenshot   (the bus is $DBUS_SESSION_BUS_ADDRESS)
// Exits 3 where kwin answers the request with an error (it takes no screenshots here), and 1 on
// any other failure, saying why in one line.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int KWIN_REFUSED = 3;

int fail(const std::string& what, int status = 1) {
    std::fprintf(stderr, "kwin_screenshot: %s\n", what.c_str());
    return status;
}

void addOption(DBusMessageIter& options, const char* key, dbus_bool_t value) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING,
                                     &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&options, &entry);
}

// What kwin says of the image it writes into the pipe.
struct Image {
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
};

Image imageOf(DBusMessage* reply) {
    Image image;
    DBusMessageIter results;
    if (!dbus_message_iter_init(reply, &results) ||
        dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY) {
        return image;
    }
    DBusMessageIter entry;
    for (dbus_message_iter_recurse(&results, &entry);
         dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entry)) {
        DBusMessageIter field;
        DBusMessageIter value;
        const char* key = nullptr;
        dbus_message_iter_recurse(&entry, &field);
        dbus_message_iter_get_basic(&field, &key);
        dbus_message_iter_next(&field);
        dbus_message_iter_recurse(&field, &value);
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT32) {
            continue;
        }
        dbus_uint32_t number = 0;
        dbus_message_iter_get_basic(&value, &number);
        const std::string name = key;
        for (auto [known, slot] : {std::pair{"format", &image.format},
                                   {"width", &image.width},
                                   {"height", &image.height},
                                   {"stride", &image.stride}}) {
            if (name == known) {
                *slot = number;
            }
        }
    }
    return image;
}

// QImage's formats that kwin hands out for a screen: 32 bits a pixel, as a native 0xAARRGGBB
// word (RGB32, ARGB32 and its premultiplied form), or as bytes R, G, B, A (RGBX8888, RGBA8888
// and its premultiplied form). The screen is opaque, so premultiplying changed nothing.
bool wordPixels(std::uint32_t format) {
    return format >= 4 && format <= 6;
}
bool bytePixels(std::uint32_t format) {
    return format >= 16 && format <= 18;
}

} // namespace

int main() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (bus == nullptr) {
        return fail(std::string("no session bus: ") + error.message);
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    DBusMessage* call =
        dbus_message_new_method_call("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2",
                                     "org.kde.KWin.ScreenShot2", "CaptureActiveScreen");
    DBusMessageIter arguments;
    DBusMessageIter options;
    dbus_message_iter_init_append(call, &arguments);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options);
    // The screen's own pixels, at any scale, and no pointer drawn into them.
    addOption(options, "native-resolution", TRUE);
    addOption(options, "include-cursor", FALSE);
    dbus_message_iter_close_container(&arguments, &options);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UNIX_FD, &pipeEnds[1]);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 30000, &error);
    dbus_message_unref(call);
    // kwin holds its own copy of the writing end, and closes it once the image is written.
    close(pipeEnds[1]);
    if (reply == nullptr) {
        return fail(std::string(error.name) + ": " + error.message, KWIN_REFUSED);
    }
    const Image image = imageOf(reply);
    dbus_message_unref(reply);
    if (!wordPixels(image.format) && !bytePixels(image.format)) {
        return fail("kwin wrote an image of QImage format " + std::to_string(image.format) +
                    ", which this tool does not read");
    }
    if (image.width == 0 || image.height == 0 || image.stride < image.width * 4) {
        return fail("kwin wrote an image of " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " with rows of " + std::to_string(image.stride) +
                    " bytes");
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(image.stride) * image.height);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t count = read(pipeEnds[0], bytes.data() + got, bytes.size() - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return fail("the pipe ended after " + std::to_string(got) + " of " +
                        std::to_string(bytes.size()) + " bytes");
        }
        got += static_cast<std::size_t>(count);
    }
    std::printf("P6\n%u %u\n255\n", image.width, image.height);
    std::vector<unsigned char> row(static_cast<std::size_t>(image.width) * 3);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const unsigned char* in = bytes.data() + static_cast<std::size_t>(y) * image.stride;
        for (std::uint32_t x = 0; x < image.width; ++x, in += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, in, sizeof word);
            const bool native = wordPixels(image.format);
            row[x * 3] = native ? static_cast<unsigned char>(word >> 16) : in[0];
            row[x * 3 + 1] = native ? static_cast<unsigned char>(word >> 8) : in[1];
            row[x * 3 + 2] = native ? static_cast<unsigned char>(word) : in[2];
        }
        if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) {
            return fail("could not write the image");
        }
    }
    return std::fflush(stdout) == 0 ? 0 : fail("could not write the image");
}
