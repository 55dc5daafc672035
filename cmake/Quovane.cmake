# Shared build functions. Each component folder holds its own small CMakeLists.txt
# so components build (and are tested) on their own.

# wxWidgets through wx-config: wx::base (no GUI) and wx::gui.
find_program(WX_CONFIG wx-config REQUIRED)
function(quovane_wx_target target libs)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs} OUTPUT_VARIABLE cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs} OUTPUT_VARIABLE ldflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(cxxflags UNIX_COMMAND "${cxxflags}")
  separate_arguments(ldflags UNIX_COMMAND "${ldflags}")
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(defs "")
  set(incs "")
  set(opts "")
  foreach(f IN LISTS cxxflags)
    if(f STREQUAL "-DwxUSE_GUI=0")
      # Set privately on each non-GUI target below: passed on through the
      # interface it would reach GUI code that links a core component.
    elseif(f MATCHES "^-D(.*)")
      list(APPEND defs ${CMAKE_MATCH_1})
    elseif(f MATCHES "^-I(.*)")
      list(APPEND incs ${CMAKE_MATCH_1})
    else()
      list(APPEND opts ${f})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "${defs}"
    INTERFACE_INCLUDE_DIRECTORIES "${incs}"
    INTERFACE_COMPILE_OPTIONS "${opts}"
    INTERFACE_LINK_LIBRARIES "${ldflags}")
endfunction()
quovane_wx_target(wx::base "base")
quovane_wx_target(wx::gui "std,aui,xrc,html,xml,adv")

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
find_package(ZLIB REQUIRED)

set(QUOVANE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# quovane_component(<name> [GUI | PLAIN] [SHARED_BY_FOLDERS] [DEPS libs...] [SOURCES files...])
# Builds the static library qv_<name> from the folder's .cpp files (or SOURCES).
# Core components join quovane_core; GUI components join quovane_gui. A PLAIN core
# component links no wxWidgets, so programs that must stay toolkit-free can use it.
# SHARED_BY_FOLDERS makes the library without sources; subfolders add theirs
# with quovane_add_sources.
function(quovane_component name)
  cmake_parse_arguments(ARG "GUI;PLAIN;SHARED_BY_FOLDERS" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  elseif(NOT ARG_SHARED_BY_FOLDERS)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs AND NOT ARG_SHARED_BY_FOLDERS)
    return()  # a folder whose sources have not landed yet
  endif()
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${QUOVANE_ROOT})
  if(ARG_GUI)
    target_link_libraries(qv_${name} PUBLIC wx::gui Threads::Threads ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY QUOVANE_GUI_COMPONENTS qv_${name})
  elseif(ARG_PLAIN)
    target_link_libraries(qv_${name} PUBLIC Threads::Threads ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY QUOVANE_CORE_COMPONENTS qv_${name})
  else()
    target_link_libraries(qv_${name} PUBLIC wx::base Threads::Threads ${ARG_DEPS})
    target_compile_definitions(qv_${name} PRIVATE wxUSE_GUI=0)
    set_property(GLOBAL APPEND PROPERTY QUOVANE_CORE_COMPONENTS qv_${name})
  endif()
  if(NOT ARG_GUI)
    # The libraries that process sound: -O3 in the optimised builds (the same
    # results: no fast-math, no contraction).
    target_compile_options(qv_${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
  endif()
endfunction()

# quovane_add_sources(<name>): adds the folder's .cpp files to qv_<name>.
function(quovane_add_sources name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    target_sources(qv_${name} PRIVATE ${srcs})
  endif()
endfunction()

# quovane_test(<name> [GUI] [LIBS libs...] [SOURCES files...])
# One GoogleTest executable per library area; GUI tests run under Xvfb.
function(quovane_test name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # Exported symbols let a crash report name the functions on its stack.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qv_testsupport_gui GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qv_testsupport GTest::gtest)
    target_compile_definitions(${name} PRIVATE wxUSE_GUI=0)
  endif()
  target_compile_definitions(${name} PRIVATE QUOVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(ARG_GUI)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS gui ENVIRONMENT "GDK_BACKEND=x11;NO_AT_BRIDGE=1")
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()

# quovane_bench(<name> [LIBS libs...] [SOURCES files...])
function(quovane_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  find_package(benchmark REQUIRED)
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()

# quovane_fuzz(<name> SOURCE file CORPUS dir [LIBS libs...])
# The corpus always runs as an ordinary test through a small replay driver;
# with QUOVANE_FUZZ the real libFuzzer binary is built as well. Both run each
# input under the limits of fuzz/fuzz_limits.h.
function(quovane_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  add_executable(${name}_replay ${ARG_SOURCE} ${QUOVANE_ROOT}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} qv_testsupport_seams)
  add_test(NAME ${name}_corpus COMMAND ${name}_replay ${ARG_CORPUS})
  if(QUOVANE_FUZZ)
    add_executable(${name} ${ARG_SOURCE} ${QUOVANE_ROOT}/fuzz/fuzz_defaults.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qv_testsupport_seams)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
