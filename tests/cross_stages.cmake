# The stages for the builds that do not run natively here: the Windows download under wine,
# the arm64 build and the s390x core under qemu. Each is on when the build script that makes it
# has been run and its folder given (scripts/test does both).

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
    tessavin_script_test(windows.icon ${CMAKE_CURRENT_SOURCE_DIR}/icon_test.sh
        ARGUMENTS ${windows_exe} LABELS windows PROPERTIES FIXTURES_REQUIRED windows_download)
    tessavin_script_test(windows.resources ${CMAKE_CURRENT_SOURCE_DIR}/windows_resources_test.sh
        ARGUMENTS ${windows_exe} ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_VERSION}
        LABELS windows PROPERTIES FIXTURES_REQUIRED windows_download)
    tessavin_script_test(windows.hardening ${CMAKE_CURRENT_SOURCE_DIR}/hardening_test.sh
        ARGUMENTS exe ${windows_exe} LABELS windows
        PROPERTIES FIXTURES_REQUIRED windows_download)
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
    # The shared window tests of the picture, the title and the keys, with the .exe started
    # through wine as the arm64 stage starts its program through qemu.
    foreach(test ShowsTheNoiseOfARefreshSeedAndMovesOn PutsTheFrameRateIntoTheTitleEveryThreeSeconds
            IgnoresOtherKeysAndEndsWithZeroOnEscape)
        tessavin_launched_test(windows.RunningProgram.${test} ${windows_exe}
            "bash ${wine_launch} ${WINE}" ENVIRONMENT ${wine_environment}
            COMMAND window_tests --gtest_filter=RunningProgram.${test})
        set_tests_properties(windows.RunningProgram.${test} PROPERTIES LABELS windows TIMEOUT 120
            FIXTURES_REQUIRED wine RESOURCE_LOCK wine SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endforeach()
endif()

# The arm64 build, when scripts/build-arm64 has made it: its unit tests under qemu through its
# own CTest, and this build's window tests against its program through the launcher hook,
# valgrind's run aside (valgrind cannot run arm64 code on this host).
# With the stage "labwc", only the program on labwc, the Raspberry Pi's desktop: the releases
# that have labwc run that case and leave the rest of the stage to the first machine.
set(TESSAVIN_ARM64_BUILD_DIR "" CACHE PATH "scripts/build-arm64's build, to test under qemu")
set(TESSAVIN_ARM64_STAGE all CACHE STRING "The arm64 tests to run: all, or labwc alone")
if(TESSAVIN_ARM64_BUILD_DIR)
    find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
    set(arm64_program ${TESSAVIN_ARM64_BUILD_DIR}/src/tessavin)
    tessavin_launched_test(arm64.labwc ${arm64_program} ${QEMU_AARCH64} COMMAND desktop_tests
        --gtest_filter=Desktops/OnScreen.FillsTheScreenWithMovingNoiseAndEndsOnEscape/Labwc)
    set_tests_properties(arm64.labwc PROPERTIES LABELS arm64 TIMEOUT 600
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
if(TESSAVIN_ARM64_BUILD_DIR AND TESSAVIN_ARM64_STAGE STREQUAL "all")
    tessavin_launched_test(arm64.unit ${arm64_program} ${QEMU_AARCH64} COMMAND
        ${CMAKE_CTEST_COMMAND} --test-dir ${TESSAVIN_ARM64_BUILD_DIR} -L unit --output-on-failure)
    gtest_discover_tests(window_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_PREFIX arm64.
        PROPERTIES LABELS arm64 TIMEOUT 300 ENVIRONMENT TESSAVIN_PROGRAM=${arm64_program}
        ENVIRONMENT_MODIFICATION TESSAVIN_LAUNCHER=set:${QEMU_AARCH64})
    # At emulated frame rates a capture across a swap is likely; it must be read again.
    tessavin_launched_test(arm64.lone_option_30_times ${arm64_program} ${QEMU_AARCH64}
        COMMAND window_tests --gtest_repeat=30
        --gtest_filter=Inputs/CommandLine.RunsNormallyOrEndsWithOneLine/LoneOptionGlutTakes)
    # Under the sanitizers llvmpipe's JIT crashes in emulation; softpipe has none.
    tessavin_launched_test(arm64.sanitized_window_run
        ${TESSAVIN_ARM64_BUILD_DIR}-sanitize/src/tessavin ${QEMU_AARCH64}
        ENVIRONMENT GALLIUM_DRIVER=softpipe ASAN_OPTIONS=detect_leaks=0
        COMMAND window_tests --gtest_filter=RunningProgram.IgnoresOtherKeysAndEndsWithZeroOnEscape)
    # The packages (arm64.debian_package), the program in them run under qemu.
    tessavin_launched_test(arm64.package ${arm64_program} ${QEMU_AARCH64} COMMAND bash
        ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${arm64_package_dir} ${PROJECT_SOURCE_DIR}
        $<TARGET_FILE:window_tests>)
    set_tests_properties(arm64.package PROPERTIES FIXTURES_REQUIRED arm64_deb)
    tessavin_script_test(arm64.hardening ${CMAKE_CURRENT_SOURCE_DIR}/hardening_test.sh
        ARGUMENTS deb ${arm64_package_dir} LABELS arm64 PROPERTIES FIXTURES_REQUIRED arm64_deb)
    set_tests_properties(arm64.unit arm64.lone_option_30_times arm64.package
        arm64.sanitized_window_run PROPERTIES LABELS arm64 TIMEOUT 600)
endif()

# The GL-free core and its unit tests built for s390x (big-endian) by scripts/build-s390x.
set(TESSAVIN_S390X_BUILD_DIR "" CACHE PATH "scripts/build-s390x's build, to test under qemu")
if(TESSAVIN_S390X_BUILD_DIR)
    add_test(NAME s390x.unit COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${TESSAVIN_S390X_BUILD_DIR}
        --output-on-failure)
    set_tests_properties(s390x.unit PROPERTIES LABELS s390x TIMEOUT 600)
endif()
