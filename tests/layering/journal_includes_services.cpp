// Must not compile: the journal sits below the services of the program.
#include "services/run_command.h"
