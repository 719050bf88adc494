# Installs the build under a fresh prefix, checks that no installed file names
# the build tree, then builds a C program against the prefix with find_package
# and with pkg-config and runs both.
# Given: BUILD_DIR, CONSUMER_DIR, WORK_DIR, GENERATOR, C_COMPILER, PKG_CONFIG.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${result}\n${output}")
  endif()
  set(OUTPUT "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" build_tree "${BUILD_DIR}")
file(GLOB_RECURSE installed ${prefix}/*)
foreach(file IN LISTS installed)
  file(STRINGS ${file} mentions REGEX "${build_tree}")
  if(mentions)
    message(FATAL_ERROR "${file} names the build tree: ${mentions}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/with-package -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/with-package)
run(${WORK_DIR}/with-package/tarqen_consumer)
message(STATUS "find_package: ${OUTPUT}")

run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig ${PKG_CONFIG} --cflags --libs tarqen)
separate_arguments(flags UNIX_COMMAND "${OUTPUT}")
run(${C_COMPILER} ${CONSUMER_DIR}/Consumer.c ${flags} -o ${WORK_DIR}/with-pkg-config)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/with-pkg-config)
message(STATUS "pkg-config: ${OUTPUT}")
