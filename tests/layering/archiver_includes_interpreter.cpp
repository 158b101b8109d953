// Must not compile: the archiver sits below the interpreter that runs it.
#include "interpreter/carry_out.h"
