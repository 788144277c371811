# Helpers shared by every folder's CMakeLists.txt.

set(ORV_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 reports false -Wrestrict overlaps inside libstdc++'s std::string at
# -O2 and above (GCC bug 105329); it is a warning about library code, not ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ORV_WARNINGS -Wno-restrict)
endif()
set(ORV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# Flags every project target gets (library, executable or test).
function(orv_target_flags target)
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS})
  if(ORV_SANITIZE)
    target_compile_options(${target} PRIVATE ${ORV_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE ${ORV_SANITIZE_FLAGS})
  endif()
endfunction()

# orv_library(NAME SOURCES a.cpp ... [DEPS lib ...] [PUBLIC_DEPS lib ...])
# One static library per folder; the folder's parent is its include root so
# that code includes "clock/clock.h", "card/card.h" and so on.
function(orv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  orv_target_flags(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform)
  if(ORV_SANITIZE)
    target_link_options(${name} INTERFACE ${ORV_SANITIZE_FLAGS})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# orv_executable(NAME SOURCES ... [DEPS ...])
function(orv_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orv_target_flags(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# orv_test(NAME SOURCES x_test.cpp ... [DEPS ...])
# A GoogleTest executable whose cases CTest discovers. Tests run headless.
function(orv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  orv_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Whether folder `dir` is part of this build: ORV_DIRS empty, or naming the
# folder itself, one of its parents, or (for apps/, bench/, fuzz/) one of
# its subfolders.
function(orv_wanted dir out)
  if(NOT ORV_DIRS)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(want IN LISTS ORV_DIRS)
    string(FIND "${dir}/" "${want}/" at_parent)
    string(FIND "${want}/" "${dir}/" at_child)
    if(at_parent EQUAL 0 OR (at_child EQUAL 0 AND dir MATCHES "^(apps|bench|fuzz)$"))
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt and
# is wanted in this build.
function(orv_add_program_folders)
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT subs)
  foreach(sub IN LISTS subs)
    orv_wanted("${here}/${sub}" wanted)
    if(wanted AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()
