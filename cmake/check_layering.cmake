# Fails when a source under ROOT/primitives includes a file of a layer above it
# (product/, standalone/, plugins/). Run with cmake -DROOT=<tree> -P.
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${ROOT}/primitives/*.h ${ROOT}/primitives/*.hpp ${ROOT}/primitives/*.cpp ${ROOT}/primitives/*.cc
  ${ROOT}/primitives/*.inl ${ROOT}/primitives/*.ipp)
list(SORT sources)
set(found "")
foreach(src IN LISTS sources)
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    # Any path that reaches a higher layer, spelled from the root or relative to the file.
    if(line MATCHES "[<\"](\\.\\./)*(product|standalone|plugins)/")
      file(RELATIVE_PATH rel ${ROOT} ${src})
      string(STRIP "${line}" line)
      list(APPEND found "${rel}: ${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH sources scanned)
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "primitives/ must not include the layers above it:\n  ${text}")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
message(STATUS "${scanned} files under primitives/ include nothing from the layers above")
