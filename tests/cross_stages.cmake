# The stages for the builds that do not run natively here: the Windows download under wine,
# and the cross builds under qemu. Each is on when the build script that makes it has been run
# and its folder given (scripts/test does both).

# The Windows download, when scripts/build-windows has made it: unpacked once, its icon, and
# the .exe from it under wine. One wine prefix serves the whole run; the wine tests take turns.
set(TESSAVIN_WINDOWS_ZIP "" CACHE FILEPATH "the Windows .zip to test under wine")
if(TESSAVIN_WINDOWS_ZIP)
    find_program(WINE wine REQUIRED)
    find_program(WINEBOOT wineboot REQUIRED)
    set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
    set(wine_environment "WINEPREFIX=${wine_prefix}")
    set(unpacked ${CMAKE_CURRENT_BINARY_DIR}/windows-download)
    set(windows_exe ${unpacked}/tessavin-${PROJECT_VERSION}-windows-x86_64/tessavin.exe)
    tessavin_script_test(windows.unpack ${CMAKE_CURRENT_SOURCE_DIR}/unpack_test.sh
        ARGUMENTS ${TESSAVIN_WINDOWS_ZIP} ${unpacked} tessavin-${PROJECT_VERSION}-windows-x86_64
        LABELS windows PROPERTIES FIXTURES_SETUP windows_download)
    set(windows_scr ${unpacked}/tessavin-${PROJECT_VERSION}-windows-x86_64/tessavin.scr)
    # The program and the screensaver, each with its icon, its resources and its hardening.
    foreach(file exe scr)
        set(prefix windows.)
        if(file STREQUAL "scr")
            set(prefix windows.scr_)
        endif()
        tessavin_script_test(${prefix}icon ${CMAKE_CURRENT_SOURCE_DIR}/icon_test.sh
            ARGUMENTS ${windows_${file}} LABELS windows
            PROPERTIES FIXTURES_REQUIRED windows_download)
        tessavin_script_test(${prefix}resources
            ${CMAKE_CURRENT_SOURCE_DIR}/windows_resources_test.sh
            ARGUMENTS ${windows_${file}} ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_VERSION}
            LABELS windows PROPERTIES FIXTURES_REQUIRED windows_download)
        tessavin_script_test(${prefix}hardening ${CMAKE_CURRENT_SOURCE_DIR}/hardening_test.sh
            ARGUMENTS exe ${windows_${file}} LABELS windows
            PROPERTIES FIXTURES_REQUIRED windows_download)
    endforeach()
    # The wine fixture stands on the unpacked download, so tests that need wine get both.
    tessavin_script_test(windows.wine_prefix ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.sh
        ARGUMENTS ${WINEBOOT} ${wine_prefix} LABELS windows
        PROPERTIES FIXTURES_SETUP wine FIXTURES_REQUIRED windows_download TIMEOUT 300)

    tessavin_add_gtest(wine_tests SOURCES wine_test.cpp LIBRARIES tessavin_test_support
        TEST_PREFIX windows. PROPERTIES LABELS windows TIMEOUT 120 FIXTURES_REQUIRED wine
        RESOURCE_LOCK wine ENVIRONMENT ${wine_environment})
    set(wine_launch ${CMAKE_CURRENT_SOURCE_DIR}/wine_launch.sh)
    target_compile_definitions(wine_tests PRIVATE WINE_PATH="${WINE}"
        WINE_LAUNCH_SCRIPT="${wine_launch}" TESSAVIN_WINDOWS_EXE="${windows_exe}")
    # The screensaver under wine, its preview in the suite's stand-in for the Screen Saver
    # Settings box, which scripts/build-windows builds beside the download.
    get_filename_component(windows_build ${TESSAVIN_WINDOWS_ZIP} DIRECTORY)
    tessavin_add_gtest(saver_wine_tests SOURCES screensaver_wine_test.cpp
        LIBRARIES tessavin_test_support TEST_PREFIX windows. PROPERTIES LABELS windows
        TIMEOUT 180 FIXTURES_REQUIRED wine RESOURCE_LOCK wine
        ENVIRONMENT ${wine_environment})
    target_compile_definitions(saver_wine_tests PRIVATE WINE_PATH="${WINE}"
        WINE_LAUNCH_SCRIPT="${wine_launch}" TESSAVIN_WINDOWS_SCR="${windows_scr}"
        TESSAVIN_PREVIEW_HOST="${windows_build}/tests/tessavin_preview_host.exe")
    # The shared window tests of the picture, the title and the keys, with the .exe started
    # through wine as the arm64 stage starts its program through qemu.
    foreach(test ShowsTheNoiseOfARefreshSeedAndMovesOn PutsTheFrameRateIntoTheTitleEveryThreeSeconds
            IgnoresOtherKeysAndEndsWithZeroOnEscape)
        tessavin_launched_test(windows.RunningProgram.${test} ${windows_exe}
            "bash ${wine_launch} ${WINE}" ENVIRONMENT ${wine_environment}
            COMMAND $<TARGET_FILE:window_tests> --gtest_filter=RunningProgram.${test})
        set_tests_properties(windows.RunningProgram.${test} PROPERTIES LABELS windows TIMEOUT 120
            FIXTURES_REQUIRED wine RESOURCE_LOCK wine SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        tessavin_selects_tests(windows.RunningProgram.${test})
    endforeach()
endif()

# The cross builds (TESSAVIN_CROSS_BUILDS, read in CMakeLists.txt), every architecture with
# the same list of tests, named with its prefix (arm64.unit, armhf.unit): the unit tests under
# qemu through the build's own CTest; for a whole program, this build's window tests against
# that program through the launcher hook (valgrind's run aside: valgrind cannot run another
# CPU's code here), its sanitised program, and its packages. With the stage "labwc", only the
# program on labwc, the Raspberry Pi's desktop, and the packages with their checks: the releases
# that have labwc run those and leave the rest to the first machine.
foreach(arch IN LISTS cross_architectures)
    tessavin_architecture(${arch} cross)
    set(dir ${${arch}_build_dir})
    set(program ${dir}/src/tessavin)
    # qemu found as it is configured, with the CPU it emulates, as one command line.
    list(POP_FRONT cross_EMULATOR qemu)
    find_program(QEMU_${arch} ${qemu} REQUIRED)
    string(JOIN " " launcher ${QEMU_${arch}} ${cross_EMULATOR})
    if(cross_BUILDS STREQUAL "all")
        tessavin_launched_test(${arch}.labwc ${program} ${launcher}
            COMMAND $<TARGET_FILE:desktop_tests> --gtest_filter=Desktops/OnScreen.FillsTheScreenWithMovingNoiseAndEndsOnEscape/Labwc)
        set_tests_properties(${arch}.labwc PROPERTIES LABELS ${arch} TIMEOUT 600
            SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        tessavin_selects_tests(${arch}.labwc)
        # The packages (ARCH.debian_package), the program in them run under qemu.
        tessavin_launched_test(${arch}.package ${program} ${launcher} COMMAND bash
            ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${${arch}_package_dir}
            ${PROJECT_SOURCE_DIR} $<TARGET_FILE:window_tests>)
        set_tests_properties(${arch}.package PROPERTIES LABELS ${arch} TIMEOUT 600
            FIXTURES_REQUIRED ${arch}_deb)
        tessavin_script_test(${arch}.hardening ${CMAKE_CURRENT_SOURCE_DIR}/hardening_test.sh
            ARGUMENTS deb ${${arch}_package_dir} LABELS ${arch}
            PROPERTIES FIXTURES_REQUIRED ${arch}_deb)
        # The 32-bit Raspberry Pi OS says armhf on ARMv6 boards too, which Debian's armhf code
        # cannot serve: the package refuses them.
        if(arch STREQUAL "armhf")
            tessavin_script_test(armhf.refuses_armv6 ${CMAKE_CURRENT_SOURCE_DIR}/armv6_test.sh
                ARGUMENTS ${armhf_package_dir} LABELS armhf install
                PROPERTIES FIXTURES_REQUIRED armhf_deb SKIP_RETURN_CODE 77 TIMEOUT 600)
        endif()
    endif()
    if(NOT TESSAVIN_CROSS_STAGE STREQUAL "all")
        continue()
    endif()
    add_test(NAME ${arch}.unit COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${dir} -L unit
        --output-on-failure)
    set_tests_properties(${arch}.unit PROPERTIES LABELS ${arch} TIMEOUT 600)
    if(NOT cross_BUILDS STREQUAL "all")
        continue()
    endif()
    gtest_discover_tests(window_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
        TEST_PREFIX ${arch}.
        PROPERTIES LABELS ${arch} TIMEOUT 300 ENVIRONMENT TESSAVIN_PROGRAM=${program}
        ENVIRONMENT_MODIFICATION TESSAVIN_LAUNCHER=set:${launcher})
    # At emulated frame rates a capture across a swap is likely; it must be read again.
    tessavin_launched_test(${arch}.lone_option_30_times ${program} ${launcher}
        COMMAND $<TARGET_FILE:window_tests> --gtest_repeat=30
        --gtest_filter=Inputs/CommandLine.RunsNormallyOrEndsWithOneLine/LoneOptionGlutTakes)
    # Under the sanitizers llvmpipe's JIT crashes in emulation; softpipe has none.
    tessavin_launched_test(${arch}.sanitized_window_run ${dir}-sanitize/src/tessavin ${launcher}
        ENVIRONMENT GALLIUM_DRIVER=softpipe ASAN_OPTIONS=detect_leaks=0
        COMMAND $<TARGET_FILE:window_tests>
        --gtest_filter=RunningProgram.IgnoresOtherKeysAndEndsWithZeroOnEscape)
    set_tests_properties(${arch}.lone_option_30_times ${arch}.sanitized_window_run
        PROPERTIES LABELS ${arch} TIMEOUT 600)
    tessavin_selects_tests(${arch}.lone_option_30_times ${arch}.sanitized_window_run)
    # A long one, begun among the first (COST: tests/CMakeLists.txt says why).
    set_tests_properties(${arch}.lone_option_30_times PROPERTIES COST 120)
endforeach()
