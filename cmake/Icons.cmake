# The icon's PNGs, drawn by icongen (the build's own target, or a program of the build
# machine's) from the artwork in data/icons into this build folder, one for each SIZE in that
# order; PNGS_VARIABLE gets their paths.
# usage: tessavin_icon_pngs(PNGS_VARIABLE ICONGEN SIZE...)
function(tessavin_icon_pngs pngs_variable icongen)
    set(pngs "")
    foreach(size ${ARGN})
        set(png ${CMAKE_CURRENT_BINARY_DIR}/tessavin-${size}.png)
        set(xpm ${PROJECT_SOURCE_DIR}/data/icons/tessavin-${size}.xpm)
        add_custom_command(OUTPUT ${png} COMMAND ${icongen} png ${png} ${xpm}
            DEPENDS ${icongen} ${xpm} COMMENT "Drawing the ${size}x${size} icon")
        list(APPEND pngs ${png})
    endforeach()
    set(${pngs_variable} ${pngs} PARENT_SCOPE)
endfunction()
