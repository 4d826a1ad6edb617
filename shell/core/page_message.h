#pragma once
// Reading a page call's message in two steps, so that nothing the page sent is parsed before
// the call has passed its checks: the head (the key and the command) costs no more than their
// own length, the arguments are read only for a call that may run.
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.h"

namespace shell::detail {

struct MessageHead {
  std::string key;
  std::string command;
  bool raw = false;       // the arguments are base64 of a raw body, not a JSON value
  std::string_view args;  // their text, inside the message
};

// `{"key": <string>, "cmd": <string>, "payload": <JSON value>}`, or "bytes" with a base64
// string in place of "payload": the members in this order, white space allowed between tokens.
std::optional<MessageHead> read_message_head(std::string_view text);

// The arguments, or nothing when they are not a JSON value (or not base64 of a body).
std::optional<InvokeBody> read_message_args(const MessageHead& head);

}  // namespace shell::detail
