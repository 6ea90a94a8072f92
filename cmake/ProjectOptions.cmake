# Compiler settings for the project's own targets: warnings (errors with
# AFORIZM_WERROR), includes from the repository root, and the optional
# sanitizer build. Call aforizm_target_options(<target>) on every
# target defined in this repository.
if(AFORIZM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: every object is instrumented for libFuzzer's coverage and
# checked by ASan and UBSan; the fuzz targets add libFuzzer's main.
if(AFORIZM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "AFORIZM_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(aforizm_target_options target)
  # Includes name their file from the repository root: "ui/controls/DbGrid.h".
  # Generated headers (ui/common/Version.h) lie at the same paths under the
  # build folder.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(AFORIZM_WERROR)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations)
  endif()
endfunction()

# Gives a test a home of its own under the build folder, so that nothing it
# runs writes into the user's: Qt's file dialog keeps its last view in
# ~/.config/QtProject.conf, the sound system its files in ~/.config/pulse.
# The folder may be removed at any time.
function(aforizm_private_home test)
  set(home ${PROJECT_BINARY_DIR}/test-home/${test})
  file(MAKE_DIRECTORY ${home})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_CACHE_HOME=${home}/.cache"
    "XDG_DATA_HOME=${home}/.local/share" "XDG_STATE_HOME=${home}/.local/state")
endfunction()

# Adds a QtTest executable as a CTest test that runs headless.
function(aforizm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  aforizm_target_options(${name})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;AFORIZM_SOURCE_DIR=${PROJECT_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 300)
  aforizm_private_home(${name})
endfunction()
