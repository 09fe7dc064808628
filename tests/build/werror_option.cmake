# Configures the project in a scratch folder, once as a user would and once as
# our own builds do, and checks who gets warnings as errors: a user's build
# (any build type) must not fail on a warning, ours must.
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -P werror_option.cmake
foreach(case "default;Release;OFF" "asked;RelWithDebInfo;ON")
  list(GET case 0 name)
  list(GET case 1 type)
  list(GET case 2 wanted)
  set(dir "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${dir}")
  set(args -S "${SOURCE_DIR}" -B "${dir}" -DCMAKE_BUILD_TYPE=${type} -DCMAKE_CXX_COMPILER=${CXX}
      -DKESTAMOR_BENCH=OFF)
  if(name STREQUAL "asked")
    list(APPEND args -DKESTAMOR_WERROR=ON)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the ${name} build failed: ${err}")
  endif()
  file(READ "${dir}/compile_commands.json" commands)
  string(FIND "${commands}" "-Werror" at)
  if(wanted AND at EQUAL -1)
    message(FATAL_ERROR "KESTAMOR_WERROR=ON did not make warnings errors")
  elseif(NOT wanted AND NOT at EQUAL -1)
    message(FATAL_ERROR "a ${type} build by default treats warnings as errors")
  endif()
  file(REMOVE_RECURSE "${dir}")
endforeach()
