# Helpers shared by every folder's CMakeLists.txt.

set(TVC_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang checks the lock annotations of support/thread_annotations.h.
  list(APPEND TVC_WARNINGS -Wshadow-uncaptured-local -Wthread-safety)
else()
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O2.
  list(APPEND TVC_WARNINGS -Wshadow=local -Wno-restrict)
endif()
if(TVC_WERROR)
  list(APPEND TVC_WARNINGS -Werror)
endif()

if(TVC_SANITIZE)
  string(REPLACE "," ";" _tvc_sanitizers "${TVC_SANITIZE}")
  foreach(_s IN LISTS _tvc_sanitizers)
    add_compile_options(-fsanitize=${_s})
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

# tvc_library(NAME SOURCES a.cpp b.cpp DEPS other_lib ...)
function(tvc_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TVC_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Where tests keep their home, configuration and state: never the real home directory.
set(TVC_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
# Each build tree has a run table of its own, so that test runs of several trees (or of several
# checkouts) at once never wait for each other's instances.
string(MD5 _tvc_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tvc_tree_hash}" 0 12 _tvc_tree_hash)
set(TVC_TEST_ENV
  "HOME=${TVC_TEST_HOME}"
  "XDG_CONFIG_HOME=${TVC_TEST_HOME}/config"
  "XDG_STATE_HOME=${TVC_TEST_HOME}/state"
  "XDG_RUNTIME_DIR=${TVC_TEST_HOME}/run"
  # A run table of the tests' own (./test removes it afterwards), never a real user's.
  "TVC_SHM_NAME=/tvc-ctest-run-table-${_tvc_tree_hash}"
  "TVC_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
if(WIN32)
  # The Windows programs run under Wine in a prefix of the build tree's own (./test creates it
  # once); Wine's own home is the tests' home too, never the real one.
  list(APPEND TVC_TEST_ENV "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all")
endif()

find_program(TVC_ENV_PROGRAM env REQUIRED)

# tvc_test(NAME SOURCES a_test.cpp ... DEPS lib ...): a GoogleTest executable whose cases are
# registered with ctest one by one.
function(tvc_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TVC_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  # The precompiled header of GoogleTest and the standard library (tests/CMakeLists.txt).
  target_precompile_headers(${name} REUSE_FROM tvc_test_pch)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # With the precompiled header GCC 12 inlines std::string further into the test expressions
    # and reports false out-of-bounds copies of temporaries there (as with -Wrestrict above).
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
      -Wno-stringop-overread)
  endif()
  # End-to-end tests run the real program; they find it here.
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # Under Wine the build tree is seen through drive Z:, which maps the Linux root.
    string(REPLACE "/" "\\\\" _tvc_win_bin "Z:${CMAKE_BINARY_DIR}/tvc.exe")
    string(REPLACE "/" "\\\\" _tvc_win_src "Z:${CMAKE_SOURCE_DIR}")
    target_compile_definitions(${name} PRIVATE TVC_BINARY_PATH="${_tvc_win_bin}"
      TVC_SOURCE_PATH="${_tvc_win_src}")
  else()
    target_compile_definitions(${name} PRIVATE TVC_BINARY_PATH="$<TARGET_FILE:tvc>"
      TVC_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
  endif()
  add_dependencies(${name} tvc)
  if(CMAKE_CROSSCOMPILING)
    # The tests' environment (never the real home) is set by running each program through
    # `env`, in front of the emulator (Wine). Each start of a program under Wine costs time, so
    # a cross-compiled test program runs as one test with all its cases.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${TVC_ENV_PROGRAM};${TVC_TEST_ENV};${CMAKE_CROSSCOMPILING_EMULATOR}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${name})
  else()
    # The tests' environment (never the real home) is set by running each test, and the test
    # discovery, through `env`: a list-valued ENVIRONMENT property does not survive the
    # discovery (each variable would be read as a property name of its own).
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${TVC_ENV_PROGRAM};${TVC_TEST_ENV}")
    # Each case carries its executable's name as a label, so that a build tree that builds only
    # some executables can run just those (ctest -L tvc_engine_test).
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${name})
  endif()
endfunction()
