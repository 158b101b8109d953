// Must not compile: the console sits below the job driver and cannot see its headers.
#include "job/program.h"
