# Installs the build tree BUILD_DIR into the scratch prefix PREFIX and runs from there every
# program of PROGRAMS (comma-separated) with --version, clusmin_merge with --help and, when
# PYTHON_DIR (relative to the prefix) is given, imports the installed package with PYTHON.
# cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAMS=a,b -DPYTHON=/usr/bin/python3 -DPYTHON_DIR=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  # Outside the build tree, so nothing there is found by accident.
  execute_process(COMMAND ${PREFIX}/bin/${program} --version WORKING_DIRECTORY ${PREFIX}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^clusmin [0-9]")
    message(FATAL_ERROR "installed ${program} --version: status ${status}, output \"${out}\" ${err}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/clusmin_merge --help WORKING_DIRECTORY ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "clusmin_merge OUT_FOLDER")
  message(FATAL_ERROR "installed clusmin_merge --help: status ${status}, output \"${out}\" ${err}")
endif()

if(PYTHON_DIR)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
                          ${PYTHON} -c "import os, clusmin, clusmin.report; print(os.path.realpath(clusmin._clusmin.__file__)); print(os.path.realpath(os.path.dirname(clusmin.report.__file__)))"
                  WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REAL_PATH ${PREFIX}/${PYTHON_DIR}/clusmin package)
  string(REPLACE "\n" ";" paths "${out}")
  list(REMOVE_ITEM paths "")
  foreach(path IN LISTS paths)
    string(FIND "${path}" "${package}/" at)
    if(NOT at EQUAL 0)
      set(status "${status}, ${path} is not under ${package}")
    endif()
  endforeach()
  if(NOT status STREQUAL "0" OR NOT paths)
    message(FATAL_ERROR "importing the installed clusmin package: status ${status}: ${out} ${err}")
  endif()
  file(GLOB vendored ${package}/vendor/*.js)
  if(NOT vendored)
    message(FATAL_ERROR "the installed package lacks the results page's scripts in ${package}/vendor")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
