/*
 * Passes the command line to runMergeMain and returns its exit status.
 */
#include "merging/merge_catalogs.h"

int main(int argc, char** argv) { return clusmin::runMergeMain(argc, argv); }
