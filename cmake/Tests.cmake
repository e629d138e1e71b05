# The test programs' one recipe: a GoogleTest program and its tests, each a ctest test.
include(GoogleTest)

# A GoogleTest program NAME of SOURCES, linked with LIBRARIES, its tests found when ctest runs
# (so that a cross build's program needs no emulator to be listed) and given PROPERTIES, with
# TEST_PREFIX before their names where given. Its found tests, and their listing, run through
# the command LAUNCHER where given (the program's path follows it).
# With NO_DISCOVERY, the program alone, for a caller that finds its tests in parts of its own.
# usage: tessavin_add_gtest(NAME SOURCES FILE... [LIBRARIES LIBRARY...] [TEST_PREFIX PREFIX]
#                           [PROPERTIES NAME VALUE...] [LAUNCHER COMMAND...] [NO_DISCOVERY])
function(tessavin_add_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_DISCOVERY" "TEST_PREFIX"
        "SOURCES;LIBRARIES;PROPERTIES;LAUNCHER")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} tessavin_warnings tessavin_test_code
        GTest::gtest_main)
    if(arg_NO_DISCOVERY)
        return()
    endif()
    if(arg_LAUNCHER)
        # GoogleTest's discovery takes the launcher from this property, as an emulator's. A test
        # that names the program in add_test() would take it too: such tests name the program's
        # file ($<TARGET_FILE:...>), so that they run as their callers do.
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${arg_LAUNCHER}")
    endif()
    set(prefix "")
    if(arg_TEST_PREFIX)
        set(prefix TEST_PREFIX ${arg_TEST_PREFIX})
    endif()
    # Listing the tests through a launcher (a mount namespace made for the tests' user, say)
    # on a loaded machine can take longer than the default 5 s, and a listing cut short
    # stops the whole of ctest.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES ${prefix}
        DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
endfunction()

# A test NAME that runs the shell script SCRIPT with ARGUMENTS, with LABELS and the other
# PROPERTIES given. (LABELS is a keyword of its own, since a list of labels would be split
# apart among the properties.)
# usage: tessavin_script_test(NAME SCRIPT [ARGUMENTS ARGUMENT...] [LABELS LABEL...]
#                             [PROPERTIES NAME VALUE...])
function(tessavin_script_test name script)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ARGUMENTS;LABELS;PROPERTIES")
    add_test(NAME ${name} COMMAND bash ${script} ${arg_ARGUMENTS})
    if(arg_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    if(arg_PROPERTIES)
        set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
    endif()
endfunction()

# A test NAME of COMMAND whose window tests start PROGRAM through LAUNCHER (qemu's user-mode
# emulator, or wine's launch script) in place of the built program, with the ENVIRONMENT
# entries given as well. A discovered test takes the same two variables as two properties
# (tests/cross_stages.cmake), since gtest_discover_tests' PROPERTIES carry no lists.
# usage: tessavin_launched_test(NAME PROGRAM LAUNCHER [ENVIRONMENT ENTRY...] COMMAND ARGUMENT...)
function(tessavin_launched_test name program launcher)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "ENVIRONMENT;COMMAND")
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set(environment TESSAVIN_PROGRAM=${program} TESSAVIN_LAUNCHER=${launcher})
    list(APPEND environment ${arg_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# GoogleTest passes a run whose --gtest_filter selects no test, as a renamed test leaves it;
# the tests TEST... that run such a selection fail then.
# usage: tessavin_selects_tests(TEST...)
function(tessavin_selects_tests)
    set_tests_properties(${ARGN} PROPERTIES
        FAIL_REGULAR_EXPRESSION "\\[==========\\] Running 0 tests")
endfunction()
