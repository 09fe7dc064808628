# Run by cpack on the staged tree of the Debian package, before it is
# packed: man pages go into a .deb gzipped (as Debian's policy asks), with
# no name or time in the gzip header so that the same tree packs the same.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-8]/*.[1-8]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed: ${status}")
  endif()
endforeach()
