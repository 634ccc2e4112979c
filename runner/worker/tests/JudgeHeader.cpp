// Must not compile: the worker's room sees no header of the judge's.
#include "Runner.h"
