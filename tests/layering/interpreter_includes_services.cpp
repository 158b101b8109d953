// Must not compile: the interpreter sits below the program's services.
#include "services/run_command.h"
