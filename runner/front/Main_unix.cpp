/*
 * Passes the arguments on unchanged; runProgram's result is the exit status.
 */
#include "Program.h"

int main(int argc, char** argv) { return kalmoro::scenarios::runProgram(argc, argv); }
