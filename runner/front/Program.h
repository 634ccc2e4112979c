// Kalmoro_Scenarios as a function, for each system's entry point and for the tests.
#pragma once

namespace kalmoro::scenarios {

// The program itself, given its arguments in UTF-8 (the first one is the program's name);
// returns its exit status.
int runProgram(int argc, const char* const* argv);

}  // namespace kalmoro::scenarios
