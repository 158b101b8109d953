// Must not compile: the terminal sits below the program and cannot see its headers.
#include "console/text_console.h"
