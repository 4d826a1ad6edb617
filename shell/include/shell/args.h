#pragma once
// Readers of named page-call arguments, with the shell's argument-error texts.
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/invoke.h"

namespace shell {

Result<double> arg_number(const Invoke& call, std::string_view key);
Result<std::string> arg_string(const Invoke& call, std::string_view key);
// Absent and null both give nullopt.
Result<std::optional<bool>> arg_optional_bool(const Invoke& call, std::string_view key);

}  // namespace shell
