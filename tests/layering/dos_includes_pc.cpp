// Must not compile: the DOS services know nothing of the PC's devices.
#include "pc/display.h"
