# The MPI programs clusmin_xe_mpi, clusmin_kr_mpi and clusmin_ar_mpi: on when an MPI library
# is found. The plain programs never link it.
find_package(MPI QUIET COMPONENTS CXX)
option(CLUSMIN_BUILD_MPI "Build the MPI programs (needs an MPI library, e.g. libopenmpi-dev)" ${MPI_CXX_FOUND})
if(NOT CLUSMIN_BUILD_MPI)
  return()
endif()
if(NOT MPI_CXX_FOUND)
  message(FATAL_ERROR "CLUSMIN_BUILD_MPI is on but no MPI library was found: install libopenmpi-dev")
endif()

file(GLOB mpi_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/mpi/*.cpp)
list(FILTER mpi_sources EXCLUDE REGEX "/main_[a-z]+_mpi\\.cpp$")
add_library(clusmin_mpi STATIC ${mpi_sources})
target_include_directories(clusmin_mpi PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(clusmin_mpi PUBLIC clusmin_driver clusmin_parallel MPI::MPI_CXX)

foreach(tag name IN ZIP_LISTS tags gases)
  add_executable(clusmin_${tag}_mpi src/mpi/main_${tag}_mpi.cpp src/elements/${name}.cpp)
  target_link_libraries(clusmin_${tag}_mpi PRIVATE clusmin_mpi)
endforeach()
install(TARGETS clusmin_xe_mpi clusmin_kr_mpi clusmin_ar_mpi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The end-to-end tests start the MPI programs under mpiexec; they run in the normal pass only
# (label slow), since Open MPI's own allocations trip the leak checker.
if(CLUSMIN_BUILD_TESTS)
  file(GLOB mpi_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/mpi/*_test.cpp)
  if(mpi_test_sources)
    add_executable(mpi_tests ${mpi_test_sources})
    target_include_directories(mpi_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(mpi_tests PRIVATE clusmin_catalog clusmin_io GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(mpi_tests PRIVATE
      CLUSMIN_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
      CLUSMIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      CLUSMIN_BIN_DIR="${CMAKE_BINARY_DIR}"
      CLUSMIN_MPIEXEC="${MPIEXEC_EXECUTABLE}")
    add_executable(mpi_lost_sender ${CMAKE_SOURCE_DIR}/tests/mpi/lost_sender.cpp)
    target_link_libraries(mpi_lost_sender PRIVATE clusmin_mpi)
    add_dependencies(mpi_tests clusmin_xe clusmin_kr clusmin_ar clusmin_xe_mpi clusmin_kr_mpi clusmin_ar_mpi
                     mpi_lost_sender)
    # One CTest test per search case, so that they run side by side; named here because
    # discovered tests cannot carry two labels with this CMake.
    set(mpi_test_filters MpiRun.* Searches/MpiIdentity.*/spinorbitrandomstarts
        Searches/MpiIdentity.*/nospinorbitrandomstarts Searches/MpiIdentity.*/alltermsrandomstarts
        Searches/MpiIdentity.*/restartfromthecatalog Searches/MpiIdentity.*/aroundastoredminimum
        Searches/MpiIdentity.*/aroundaminimumtherunrewrites Searches/MpiIdentity.*/catalogfull
        Searches/MpiIdentity.*/basinhopping Searches/MpiIdentity.*/loosequenches Searches/MpiIdentity.*/warmstartedsolves
        Searches/MpiIdentity.*/withoutgradmtdini Searches/MpiIdentity.*/walkerswithoutgradmtdiniorarestartcatalog
        Searches/MpiIdentity.*/walkersseededfromaneighbourscatalog Searches/MpiIdentity.*/population
        Searches/MpiIdentity.*/analyticstationarytest Searches/MpiIdentity.*/populationspinfreestartsfilingwindow
        Searches/MpiIdentity.*/populationonthelatticeturns)
    function(clusmin_add_mpi_test name filter)
      add_test(NAME ${name} COMMAND mpi_tests --gtest_filter=${filter})
      set_tests_properties(${name} PROPERTIES
        LABELS "slow;mpi" TIMEOUT 300
        ENVIRONMENT "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1")
    endfunction()
    foreach(filter IN LISTS mpi_test_filters)
      string(REGEX REPLACE "[^A-Za-z]+" "_" name "mpi_${filter}")
      string(REGEX REPLACE "_$" "" name "${name}")
      clusmin_add_mpi_test(${name} ${filter})
    endforeach()
    # A case added to the tests but not to the list above still runs, in this last one.
    list(JOIN mpi_test_filters ":" listed)
    clusmin_add_mpi_test(mpi_Searches_MpiIdentity_unlisted "*-${listed}")
  endif()
endif()
