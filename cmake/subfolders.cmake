# velquist_add_subfolders(): adds every folder below the current one that has a CMakeLists.txt, in
# name order, so that a new effect, tool, benchmark or test folder needs no line elsewhere.
function(velquist_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# velquist_targets_below(DIR TYPE OUT): the targets of TYPE (EXECUTABLE, STATIC_LIBRARY, ...) defined
# in DIR and every folder below it, in OUT, so that a target can use all of them without a list to
# keep.
function(velquist_targets_below dir type out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(target_type ${target} TYPE)
    if(target_type STREQUAL type)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    velquist_targets_below(${child} ${type} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
