# LAPACK and BLAS for the eigen solvers, as the target clusmin_lapack.
#
# By default the programs, the tests and the Python module carry Debian's reference LAPACK and
# BLAS inside them: the static archives of liblapack-dev and libblas-dev, named by their own
# path. The shared libraries would not do: libblas.so.3 and liblapack.so.3 are whatever the
# Debian alternatives point to (OpenBLAS, BLIS, MKL ...), and in the Python module a
# libblas.so.3 that numpy loaded first would be taken whatever the module was linked with.
# An optimized BLAS picks its kernels by CPU and threads its sums, so its bits differ between
# machines; the reference code gives the same bits on every x86-64 machine.
#
# -DCLUSMIN_REFERENCE_LAPACK=OFF takes the LAPACK that find_package finds instead (for example
# OpenBLAS through the alternatives); such runs are not promised to match across machines.
option(CLUSMIN_REFERENCE_LAPACK
       "Link Debian's reference LAPACK and BLAS by path (OFF: the LAPACK CMake finds, e.g. OpenBLAS)" ON)

add_library(clusmin_lapack INTERFACE)
if(NOT CLUSMIN_REFERENCE_LAPACK)
  find_package(LAPACK REQUIRED)
  target_link_libraries(clusmin_lapack INTERFACE LAPACK::LAPACK)
  message(STATUS "clusmin LAPACK: ${LAPACK_LIBRARIES} (not the reference build: results may differ between machines)")
  return()
endif()

set(clusmin_multiarch_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
find_library(CLUSMIN_REFERENCE_LAPACK_LIBRARY NAMES liblapack.a PATHS ${clusmin_multiarch_dir}/lapack NO_DEFAULT_PATH)
find_library(CLUSMIN_REFERENCE_BLAS_LIBRARY NAMES libblas.a PATHS ${clusmin_multiarch_dir}/blas NO_DEFAULT_PATH)
# The Fortran runtime the archives call into; libgfortran5 comes with liblapack3.
find_library(CLUSMIN_GFORTRAN_LIBRARY NAMES libgfortran.so.5 gfortran PATHS ${clusmin_multiarch_dir})
if(NOT CLUSMIN_REFERENCE_LAPACK_LIBRARY OR NOT CLUSMIN_REFERENCE_BLAS_LIBRARY OR NOT CLUSMIN_GFORTRAN_LIBRARY)
  message(FATAL_ERROR
    "Debian's reference LAPACK and BLAS were not found (${clusmin_multiarch_dir}/lapack/liblapack.a, "
    "${clusmin_multiarch_dir}/blas/libblas.a, libgfortran.so.5): install the Debian packages liblapack-dev "
    "and libblas-dev (scripts/setup.sh programs), or configure with -DCLUSMIN_REFERENCE_LAPACK=OFF to use "
    "another LAPACK, whose results are not promised to match across machines")
endif()
target_link_libraries(clusmin_lapack INTERFACE ${CLUSMIN_REFERENCE_LAPACK_LIBRARY} ${CLUSMIN_REFERENCE_BLAS_LIBRARY}
                      ${CLUSMIN_GFORTRAN_LIBRARY} m)
message(STATUS "clusmin LAPACK: reference ${CLUSMIN_REFERENCE_LAPACK_LIBRARY} ${CLUSMIN_REFERENCE_BLAS_LIBRARY}")
