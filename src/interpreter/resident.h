// The interpreter kept running for a whole run of the program that started it: it takes
// one command at a time over its channel and carries out, in its own process, those that
// start no other program, each on the console, in the working directory and with the
// environment and standard handles that came with it, as a freshly started interpreter
// would. Between commands it holds no console and no file of a command's.
#pragma once

#include <string_view>

namespace quillmark::interpreter {

/// Serves the channel named by `descriptor_text` until the program closes it. The
/// channel must be a packet socket whose other end is held by this process's parent.
/// The exit status: 0 once the program has closed the channel, 1 for a channel that is
/// none or a request not understood.
int serve_as_resident(std::string_view descriptor_text);

}  // namespace quillmark::interpreter
