// Must not compile: the host layer sits below the program and cannot see its headers.
#include "console/text_console.h"
