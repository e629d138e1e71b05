// Presses keys and moves the pointer through kwin_wayland's own input path, as a user's devices
// do: kwin's fake-input protocol feeds its input pipeline, which sends the events to the
// focused window, through Xwayland for an X program.
// usage: kwin_input key CODE... | motion X Y   (CODE: a Linux input key code, pressed and
// released in turn; X Y: a place in the compositor's global coordinates)
#include "fake-input-client-protocol.h"

#include "wayland_tool.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;
constexpr std::uint32_t KEYBOARD_KEY_SINCE = 4;

void announced(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
        version >= KEYBOARD_KEY_SINCE) {
        fakeInput = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
            registry, name, &org_kde_kwin_fake_input_interface, KEYBOARD_KEY_SINCE));
    }
}

void withdrawn(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {announced, withdrawn};

int fail(const char* what) {
    return tessavin::toolFailure("kwin_input", what);
}

} // namespace

int main(int argc, char** argv) {
    const bool key = argc >= 3 && std::strcmp(argv[1], "key") == 0;
    const bool motion = argc == 4 && std::strcmp(argv[1], "motion") == 0;
    if (!key && !motion) {
        return fail("usage: kwin_input key CODE... | motion X Y");
    }
    wl_registry* registry = nullptr;
    wl_display* display = tessavin::connectAndBind(REGISTRY_LISTENER, registry);
    if (display == nullptr) {
        return fail("cannot connect to the Wayland display");
    }
    if (fakeInput == nullptr) {
        wl_display_disconnect(display);
        return fail("the compositor offers no org_kde_kwin_fake_input of version 4 to this client");
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Tessavin tests", "typing into the program");
    if (key) {
        for (int i = 2; i < argc; ++i) {
            const auto code = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
            org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
    } else {
        org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput,
                                                        wl_fixed_from_int(std::atoi(argv[2])),
                                                        wl_fixed_from_int(std::atoi(argv[3])));
    }
    // The requests are sent, and kwin has handled them, once it answers a round trip.
    const bool delivered = wl_display_roundtrip(display) >= 0;
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return delivered ? 0 : fail("the compositor closed the connection");
}
