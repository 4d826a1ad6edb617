#include "shell/args.h"

namespace shell {

namespace {

// How the value found is described in a type error.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::unexpected<Error> arg_error(const Invoke& call, std::string_view key, std::string reason) {
  return fail("invalid args `" + std::string(key) + "` for command `" + call.command + "`: " +
              reason);
}

// The member, nullptr when absent; an error for a bytes body.
Result<const Json*> member(const Invoke& call, std::string_view key) {
  const auto* json = std::get_if<Json>(&call.body);
  if (!json) {
    return arg_error(call, key,
                     "command " + call.command + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

Result<const Json*> required(const Invoke& call, std::string_view key) {
  auto value = member(call, key);
  if (value && !*value) {
    return arg_error(call, key,
                     "command " + call.command + " missing required key " + std::string(key));
  }
  return value;
}

std::unexpected<Error> type_error(const Invoke& call, std::string_view key, const Json& value,
                                  std::string_view expected) {
  return arg_error(call, key,
                   "invalid type: " + describe(value) + ", expected " + std::string(expected));
}

}  // namespace

Result<double> arg_number(const Invoke& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number()) return type_error(call, key, **value, "f64");
  return (*value)->get<double>();
}

Result<std::string> arg_string(const Invoke& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return type_error(call, key, **value, "a string");
  return (*value)->get<std::string>();
}

Result<std::optional<bool>> arg_optional_bool(const Invoke& call, std::string_view key) {
  auto value = member(call, key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::optional<bool>{};
  if (!(*value)->is_boolean()) return type_error(call, key, **value, "a boolean");
  return std::optional<bool>((*value)->get<bool>());
}

}  // namespace shell
