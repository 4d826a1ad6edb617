#pragma once
// The async runtime: a small worker pool, created on first use.
#include <functional>

namespace shell {

void spawn(std::function<void()> task);

}  // namespace shell
