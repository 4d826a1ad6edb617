#pragma once
#include <functional>
#include <memory>

#include "context/application_context.h"
#include "shell/builder.h"

namespace quillory {

// The builder with every registration of the program, in order.
shell::Builder assemble_builder();

// Runs `body` on a new thread with an 8 MiB stack and waits for it. A thread that cannot be
// made, or a failing body, is an error with the message that ends the process.
shell::Result<shell::ApplicationContext> build_context_with_thread(
    std::function<shell::Result<shell::ApplicationContext>()> body);

// Assembles, builds and runs the shell on the backend that `load_backend` gives once the
// services have started; the process's exit status.
int run(shell::BackendLoader load_backend);

}  // namespace quillory
