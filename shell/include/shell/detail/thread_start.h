#pragma once
// Every thread the shell starts goes through here, so that a start the system refuses is an
// error the caller handles instead of an exception that ends the process.
#include <functional>

#include "shell/error.h"

namespace shell::detail {

// Runs `body` on a new detached thread; the system's reason when no thread could be started
// (`body` is then released unrun).
Result<void> start_thread(std::function<void()> body);

// For tests: while `error` is not 0, every start fails as if the system had answered with it.
void fail_thread_starts(int error);

}  // namespace shell::detail
