# The cabinet layout that `cmake --install` makes: the stand-in printer
# library stays out of it unless TAVO_INSTALL_PRINTER_STANDIN asks for it.
# Run by CTest as: cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=...
#   -DGENERATOR=... -DSTANDIN=<the build's option> -P install_layout_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}")
  endif()
endfunction()

# PREFIX holds the program, and the stand-in exactly when WANTED.
function(expect_layout prefix wanted what)
  file(GLOB standin "${prefix}/lib/libp95d*")
  if(wanted AND NOT standin)
    message(FATAL_ERROR "${what}: no stand-in printer library in ${prefix}/lib")
  elseif(NOT wanted AND standin)
    message(FATAL_ERROR "${what}: the stand-in printer library was installed: ${standin}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# This build's own install, as a cabinet gets it.
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/default")
if(NOT EXISTS "${WORK_DIR}/default/tavo")
  message(FATAL_ERROR "the install has no program")
endif()
expect_layout("${WORK_DIR}/default" "${STANDIN}" "install of this build")

# A tree configured with the option: only the library is built, and its own
# component installed, which is what the option adds to the install.
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/tree" -G "${GENERATOR}"
    -DTAVO_INSTALL_PRINTER_STANDIN=ON -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/tree" --target p95d)
run(${CMAKE_COMMAND} --install "${WORK_DIR}/tree" --prefix "${WORK_DIR}/standin" --component printer_standin)
expect_layout("${WORK_DIR}/standin" ON "install with TAVO_INSTALL_PRINTER_STANDIN")
if(NOT EXISTS "${WORK_DIR}/standin/lib/libp95d.so.1")
  message(FATAL_ERROR "the stand-in is not lib/libp95d.so.1")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
