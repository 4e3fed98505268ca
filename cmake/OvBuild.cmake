# Shared build rules: warnings, sanitizers, component libraries and test registration.
include_guard(GLOBAL)

set(OV_WARNINGS -Wall -Wextra)
# CI's builds fail on a warning in our own code (third-party headers come in as system headers,
# whose warnings the compiler does not print), so none can land.
option(OV_WERROR "Treat a warning in our own code as an error" OFF)
if(OV_WERROR)
  list(APPEND OV_WARNINGS -Werror)
endif()

# LeakSanitizer's suppressions for third-party libraries' process-long caches; every test gets
# them (tests registered with add_test take ${OV_LSAN_OPTIONS} in their ENVIRONMENT).
set(OV_LSAN_OPTIONS "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")

# ThreadSanitizer's suppressions for third-party libraries built without it (tsan.supp names each
# and says why). Every test ctest runs takes them: the file included below puts them into ctest's
# own environment, ahead of any TSAN_OPTIONS set there already, which therefore still win.
if(OV_SANITIZE MATCHES "thread")
  set(OV_TSAN_ENVIRONMENT ${CMAKE_BINARY_DIR}/tsan_environment.cmake)
  file(WRITE ${OV_TSAN_ENVIRONMENT} "set(ENV{TSAN_OPTIONS} \"suppressions="
    "${CMAKE_CURRENT_LIST_DIR}/tsan.supp second_deadlock_stack=1 \$ENV{TSAN_OPTIONS}\")\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
    ${OV_TSAN_ENVIRONMENT})
endif()

# Link options of a shared library or module: every symbol defined at link time, so a missing
# component fails the link and not the host's load. Clang links the sanitizer runtimes and
# libFuzzer's coverage hooks into the executable only, so a library it instruments keeps those
# symbols undefined until it is loaded; there the check is left to the other builds.
set(OV_SHARED_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (OV_SANITIZE OR OV_FUZZ))
  set(OV_SHARED_NO_UNDEFINED)
endif()

# A test command prefix: runs the command, passes when it succeeds and prints lines matching the
# given patterns in order (see testing/scripts/expect_lines.sh). Unlike a pass expression over the
# whole output, it cannot backtrack for minutes over a long failing output, and it keeps the
# command's exit status.
#   COMMAND ${OV_EXPECT_LINES} "pattern" ... -- command args...
set(OV_EXPECT_LINES bash ${CMAKE_SOURCE_DIR}/testing/scripts/expect_lines.sh)
# The limit of a shell test that waits for its programs with testing/scripts/wait_until.sh: above
# that wait's guard (300 s), so a hung step is told by the test before ctest ends it.
set(OV_WAITING_TEST_TIMEOUT 900)

# Every target of ours: C++17, hidden symbols, warnings on our own code.
function(ov_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE ${OV_WARNINGS})
endfunction()

# One static library per component folder, built from every source file below the given
# folders, so adding a file needs no edit here.
#   ov_component_library(NAME ovbase DIRS src PUBLIC_INCLUDE src LIBS ...)
function(ov_component_library)
  cmake_parse_arguments(A "" "NAME" "DIRS;PUBLIC_INCLUDE;LIBS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern IN LISTS A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${A_NAME} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${A_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  foreach(inc IN LISTS A_PUBLIC_INCLUDE)
    target_include_directories(${A_NAME} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/${inc})
  endforeach()
  if(A_LIBS)
    target_link_libraries(${A_NAME} ${scope} ${A_LIBS})
  endif()
  if(sources)
    ov_target_defaults(${A_NAME})
  endif()
endfunction()

# A GoogleTest executable whose tests are named "<component>.<Suite>.<Test>" and labelled with the
# component, so `ctest -L <component>` runs one component.
#   ov_add_test(NAME ovbase_tests COMPONENT ovbase SOURCES a.cc b.cc LIBS ovbase [LABELS extra]
#               [NO_MAIN] [NO_PROXY] [TIMEOUT seconds] [ENVIRONMENT VAR=value ...])
# NO_PROXY clears the proxy variables, so HTTP clients reach the tests' loopback servers directly.
# TIMEOUT (300 by default) is each test's limit, a guard against a hang, never a speed goal.
function(ov_add_test)
  cmake_parse_arguments(A "NO_MAIN;NO_PROXY" "NAME;COMPONENT;TIMEOUT"
    "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(A_NO_PROXY)
    list(APPEND A_ENVIRONMENT
      http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY= all_proxy= ALL_PROXY=)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  ov_target_defaults(${A_NAME})
  set_target_properties(${A_NAME} PROPERTIES ENABLE_EXPORTS ON)  # readable backtraces
  # Every test runs in a process of its own: a position-dependent program skips the start-up
  # relocations, a good share of a short test's time under the sanitizers.
  target_link_options(${A_NAME} PRIVATE -no-pie)
  if(A_NO_MAIN)
    target_link_libraries(${A_NAME} PRIVATE GTest::gtest GTest::gmock ${A_LIBS})
  else()
    target_link_libraries(${A_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gmock_main ${A_LIBS})
  endif()
  set(home ${CMAKE_BINARY_DIR}/test-home/${A_NAME})
  file(MAKE_DIRECTORY ${home}/data ${home}/config ${home}/cache ${home}/tmp)
  # The environment goes through `env` as the test launcher: ctest's ENVIRONMENT property does not
  # survive test discovery as a list.
  set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;TMPDIR=${home}/tmp;OV_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};${OV_LSAN_OPTIONS};${A_ENVIRONMENT}")
  # A parameterised test is named by its parameter's name (every instantiation gives one), not by
  # a print of the value, which may hold a pointer's bytes and differ between builds.
  gtest_discover_tests(${A_NAME}
    TEST_PREFIX "${A_COMPONENT}."
    NO_PRETTY_VALUES
    TEST_LIST ${A_NAME}_TESTS
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT})
  # Labels are set after discovery: a list does not survive the discovery's property passing.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${A_NAME}_TESTS)\n"
    "  set_tests_properties(\${${A_NAME}_TESTS} PROPERTIES LABELS \"${A_COMPONENT};${A_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# The tests of the calling component folder: every tests/*_test.cc (less EXCLUDE matches, plus
# SOURCES) in one executable, NAME defaulting to <COMPONENT>_tests; every other argument goes to
# ov_add_test. Nothing is built without OV_TESTS; a folder without tests is an error.
#   ov_component_tests(COMPONENT platform [NAME platform_fsutil_tests] LIBS platform_fsutil
#                      [EXCLUDE regex ...] [SOURCES extra.cc ...] [NO_PROXY] [ENVIRONMENT ...])
function(ov_component_tests)
  if(NOT OV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME;COMPONENT" "SOURCES;EXCLUDE" ${ARGN})
  if(NOT A_NAME)
    set(A_NAME ${A_COMPONENT}_tests)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  foreach(pattern IN LISTS A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "${A_NAME}: no tests/*_test.cc in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  ov_add_test(NAME ${A_NAME} COMPONENT ${A_COMPONENT} SOURCES ${sources} ${A_SOURCES}
    ${A_UNPARSED_ARGUMENTS})
endfunction()

# Links static component libraries whole into a target (an interface target passes them on), so
# entry points and self-registering objects that nothing refers to are kept. Each is taken whole
# once, at its first place on the link line: where it comes again plainly, through another
# component, every symbol it defines is defined by then and the linker takes nothing more from it.
# (CMake's WHOLE_ARCHIVE feature with LINK_LIBRARY_OVERRIDE takes it whole at every place, and GNU
# ld and lld refuse the second copy's definitions.)
function(ov_link_whole target)
  get_target_property(target_type ${target} TYPE)
  set(scope PRIVATE)
  if(target_type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  foreach(lib IN LISTS ARGN)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${target} links the component library ${lib}, which is not built")
    endif()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_link_libraries(${target} ${scope}
        "-Wl,--push-state,--whole-archive,$<TARGET_FILE:${lib}>,--pop-state")
    endif()
    # The plain item brings the library's own dependencies and relinks the target when it changes.
    target_link_libraries(${target} ${scope} ${lib})
  endforeach()
endfunction()
