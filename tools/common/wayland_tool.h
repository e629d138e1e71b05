// What the small Wayland input tools share: a failure said in one line, and a connection to
// the compositor whose globals a listener has bound after one round trip.
#pragma once

#include <wayland-client.h>

#include <cstdio>

namespace tessavin {

inline int toolFailure(const char* tool, const char* what) {
    std::fprintf(stderr, "%s: %s\n", tool, what);
    return 1;
}

// The display of $WAYLAND_DISPLAY with `listener` told of every global, or null; `registry` is
// set for the caller to destroy.
inline wl_display* connectAndBind(const wl_registry_listener& listener, wl_registry*& registry) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    return display;
}

} // namespace tessavin
