// Must not compile: the journal sits below the job that writes it.
#include "job/program.h"
