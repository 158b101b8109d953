// Must not compile: the PC's devices sit below the terminal that shows them.
#include "terminal/terminal.h"
