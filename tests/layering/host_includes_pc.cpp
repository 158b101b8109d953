// Must not compile: the host-call seam sits below the PC's devices and cannot see their headers.
#include "pc/display.h"
