/*
 * Passes the arguments on and returns the converter's exit status.
 */
#include "run/cli.h"

int main(int argc, char** argv) { return zv::zelvorn_main(argc, argv); }
