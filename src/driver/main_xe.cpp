/*
 * Starts the shared driver with the xenon profile and returns its exit status.
 */
#include "driver/run_driver.h"

int main(int argc, char** argv) { return clusmin::runMain(clusmin::xenonProfile(), argc, argv); }
