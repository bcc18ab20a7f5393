# The link check of a folder's library: an executable that links the library whole with only
# what its own link line gives it, so a call to a folder it does not link (one above it) is an
# undefined reference and the build fails.
function(marlune_link_check lib)
  add_executable(link_check_${lib} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/empty_main.cpp)
  target_link_libraries(link_check_${lib} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
endfunction()
