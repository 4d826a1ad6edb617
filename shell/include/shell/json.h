#pragma once
// JSON values of the shell: objects keep their keys in insertion order.
#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::ordered_json;
}
