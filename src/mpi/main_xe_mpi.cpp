/*
 * Hands the xenon profile to the MPI run, returning its status.
 */
#include "mpi/mpi_main.h"

#include "elements/element_profile.h"

int main(int argc, char** argv) { return clusmin::runMpiMain(clusmin::xenonProfile(), argc, argv); }
