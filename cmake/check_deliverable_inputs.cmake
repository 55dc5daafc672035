# Checks that building a deliverable's own target also builds a program it runs
# beside itself: the program's file must be among the target's inputs in the Ninja
# build. -DNINJA=<ninja> -DBUILD_DIR=<build> -DTARGET=<target> -DNEEDS=<file name>
execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t inputs ${TARGET}
  OUTPUT_VARIABLE _inputs ERROR_VARIABLE _errors RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "ninja -t inputs ${TARGET} failed: ${_errors}")
endif()
string(REGEX MATCH "(^|[\n/])${NEEDS}\n" _found "${_inputs}")
if(NOT _found)
  message(FATAL_ERROR "Building ${TARGET} does not build ${NEEDS}")
endif()
message(STATUS "${TARGET} builds ${NEEDS}")
