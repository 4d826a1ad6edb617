#include <cstdlib>

#include "shell/builder.h"
#include "widget/run.h"

namespace quillory {

[[noreturn]] void start_program() { std::exit(run(shell::load_platform_backend)); }

}  // namespace quillory

int main() { quillory::start_program(); }
