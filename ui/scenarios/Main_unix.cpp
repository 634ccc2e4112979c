/*
 * Passes the arguments on unchanged, taking them as UTF-8 already.
 */
#include "System.h"

int main(int argc, char** argv) { return scenarios::runProgram(argc, argv); }
