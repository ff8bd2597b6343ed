/*
 * Passes the arguments to korvan_main, whose result becomes the exit status.
 */
#include "driver/korvan12.h"

int main(int argc, char** argv) { return korvan::korvan_main(argc, argv); }
