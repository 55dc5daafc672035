# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
list(SORT _children)
foreach(_child IN LISTS _children)
  get_filename_component(_dir ${_child} DIRECTORY)
  add_subdirectory(${_dir})
endforeach()
