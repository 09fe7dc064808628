# Every test's name must be readable and the same in every build: a value
# printed into the name (raw bytes of a case struct hold addresses) makes
# names that differ from build to build and that no one can select with -R,
# and a case known only by its number says nothing of what it tests.
# Usage: cmake -DBUILD_DIR=... -DCTEST=... -P readable_names.cmake
execute_process(COMMAND "${CTEST}" -N --test-dir "${BUILD_DIR}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" names "${listing}")
set(bad "")
foreach(line IN LISTS names)
  if(line MATCHES "GetParam\\(\\)|byte object <|[^ -~]|/[0-9]+$")
    string(APPEND bad "\n  ${line}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "test names that are not readable:${bad}")
endif()
