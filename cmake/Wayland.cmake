# A Wayland protocol's client header and code, made by wayland-scanner (WAYLAND_SCANNER) from
# its XML into the current build folder; SOURCES_VARIABLE gets the two files, for a tool's
# sources. usage: tessavin_wayland_protocol(NAME XML SOURCES_VARIABLE)
function(tessavin_wayland_protocol name xml sources_variable)
    set(protocol ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_custom_command(OUTPUT ${protocol}-client-protocol.h ${protocol}-protocol.c
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${protocol}-client-protocol.h
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${protocol}-protocol.c
        DEPENDS ${xml} COMMENT "Generating the ${name} protocol")
    set(${sources_variable} ${protocol}-client-protocol.h ${protocol}-protocol.c PARENT_SCOPE)
endfunction()
