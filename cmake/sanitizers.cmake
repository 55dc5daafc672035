# Sanitizer builds. QUOVANE_SANITIZE=ON: AddressSanitizer with LeakSanitizer and
# UndefinedBehaviorSanitizer (with the two float checks GCC's "undefined" leaves
# out); QUOVANE_SANITIZE=thread: ThreadSanitizer. Either defines QUOVANE_SANITIZER
# for the code, which then leaves out what cannot work under a sanitizer (the
# counting allocator, the tests' own crash report).
#
# The options and suppression files (tests/sanitizers/) reach every test through
# CTest (QUOVANE_SANITIZER_ENV) and the generators run at build time through
# QUOVANE_TOOL_LAUNCH.
set(QUOVANE_SANITIZE OFF CACHE STRING "Sanitizers: OFF, ON (address and undefined behaviour) or thread")
set_property(CACHE QUOVANE_SANITIZE PROPERTY STRINGS OFF ON thread)

set(_supp ${QUOVANE_ROOT}/tests/sanitizers)
set(QUOVANE_SANITIZER_ENV "")
string(TOLOWER "${QUOVANE_SANITIZE}" _sanitize)
if(_sanitize STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(QUOVANE_SANITIZER=2)
  # halt_on_error stays off: the test exits with TSan's exit code after all its reports.
  set(QUOVANE_SANITIZER_ENV
      "TSAN_OPTIONS=suppressions=${_supp}/tsan.supp:second_deadlock_stack=1:history_size=4:exitcode=66")
elseif(QUOVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero)
  add_compile_definitions(QUOVANE_SANITIZER=1)
  # Undefined behaviour stops the program at its first report, so a test fails on it.
  set(QUOVANE_ASAN_OPTIONS
      "detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0")
  set(QUOVANE_SANITIZER_ENV
      "ASAN_OPTIONS=${QUOVANE_ASAN_OPTIONS}"
      "LSAN_OPTIONS=suppressions=${_supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
elseif(QUOVANE_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Runs a build-time generator with the sanitizer options (nothing when not sanitizing).
if(QUOVANE_SANITIZER_ENV)
  set(QUOVANE_TOOL_LAUNCH ${CMAKE_COMMAND} -E env ${QUOVANE_SANITIZER_ENV})
  set(_env_script "")
  foreach(_entry IN LISTS QUOVANE_SANITIZER_ENV)
    string(REGEX MATCH "^[^=]+" _name "${_entry}")
    string(LENGTH "${_name}=" _skip)
    string(SUBSTRING "${_entry}" ${_skip} -1 _value)
    string(APPEND _env_script "set(ENV{${_name}} \"${_value}\")\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer_env.cmake "${_env_script}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/sanitizer_env.cmake)
else()
  set(QUOVANE_TOOL_LAUNCH "")
endif()

# Tests that host the system's VST 2 plug-ins: those are built without frame
# pointers, so the fast unwinder stops inside them and a leak of theirs could not
# be matched to their library. These tests unwind slowly instead.
function(quovane_hosts_system_plugins)
  if(QUOVANE_ASAN_OPTIONS)
    # Added to what the tests set in their environment already.
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=${QUOVANE_ASAN_OPTIONS}:fast_unwind_on_malloc=0")
  endif()
endfunction()
