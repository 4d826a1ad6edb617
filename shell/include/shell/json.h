#pragma once
// JSON values of the shell. Objects are sorted maps: reading text costs O(n log n) in its
// members whoever wrote it, and every object is written with its keys in byte order.
#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::json;
}
