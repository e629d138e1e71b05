// Presses keys and moves the pointer through a wlroots compositor's own input path (labwc,
// cage), as a user's devices do: a virtual keyboard with the standard keymap that a plugged-in
// US keyboard has, and a virtual pointer. The compositor sends the events on to the focused
// window, through Xwayland for an X program. A keymap of the standard layout keeps every key
// on its usual code: a made-up keymap, as wtype uploads, moves keys to other codes, and an X
// program that reads the codes before the new keymap reaches it sees another key.
// usage: wlr_input key CODE... | motion X Y WIDTH HEIGHT   (CODE: a Linux input key code,
// pressed and released in turn; X Y: a place in a layout of WIDTH x HEIGHT)
// Exits 3 when the compositor lacks the protocol asked for, and 1 on any other failure.
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include "wayland_tool.h"
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
zwlr_virtual_pointer_manager_v1* pointers = nullptr;

void announced(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat == nullptr) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void withdrawn(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {announced, withdrawn};

int fail(const char* what) {
    return tessavin::toolFailure("wlr_input", what);
}

// The standard keymap (evdev rules, pc105, us), as text in a sealed memory file; -1 on failure.
int standardKeymap(std::uint32_t& size) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = context != nullptr ? xkb_keymap_new_from_names(context, nullptr,
                                                                        XKB_KEYMAP_COMPILE_NO_FLAGS)
                                            : nullptr;
    char* text =
        keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    int fd = -1;
    if (text != nullptr) {
        const std::size_t length = std::strlen(text) + 1;
        fd = memfd_create("tessavin-keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, text, length) != static_cast<ssize_t>(length)) {
            close(fd);
            fd = -1;
        }
        size = static_cast<std::uint32_t>(length);
    }
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    const bool key = argc >= 3 && std::strcmp(argv[1], "key") == 0;
    const bool motion = argc == 6 && std::strcmp(argv[1], "motion") == 0;
    if (!key && !motion) {
        return fail("usage: wlr_input key CODE... | motion X Y WIDTH HEIGHT");
    }
    wl_registry* registry = nullptr;
    wl_display* display = tessavin::connectAndBind(REGISTRY_LISTENER, registry);
    if (display == nullptr) {
        return fail("cannot connect to the Wayland display");
    }
    if (seat == nullptr || (key && keyboards == nullptr) || (motion && pointers == nullptr)) {
        wl_display_disconnect(display);
        fail(key ? "the compositor offers no seat with zwp_virtual_keyboard_manager_v1"
                 : "the compositor offers no seat with zwlr_virtual_pointer_manager_v1");
        // Told apart from a failure: a caller may then type through another path.
        return 3;
    }
    if (key) {
        std::uint32_t size = 0;
        const int keymap = standardKeymap(size);
        if (keymap < 0) {
            wl_display_disconnect(display);
            return fail("cannot make the standard keymap (libxkbcommon)");
        }
        zwp_virtual_keyboard_v1* keyboard =
            zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap, size);
        close(keymap);
        std::uint32_t time = 0;
        for (int i = 2; i < argc; ++i) {
            const auto code = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
            zwp_virtual_keyboard_v1_key(keyboard, ++time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(keyboard, ++time, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        wl_display_roundtrip(display);
        zwp_virtual_keyboard_v1_destroy(keyboard);
    } else {
        zwlr_virtual_pointer_v1* pointer =
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
        const auto number = [&](int index) {
            return static_cast<std::uint32_t>(std::strtoul(argv[index], nullptr, 10));
        };
        zwlr_virtual_pointer_v1_motion_absolute(pointer, 1, number(2), number(3), number(4),
                                                number(5));
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        zwlr_virtual_pointer_v1_destroy(pointer);
    }
    // The requests are sent, and the compositor has handled them, once it answers a round trip.
    const bool delivered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return delivered ? 0 : fail("the compositor closed the connection");
}
