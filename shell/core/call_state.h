#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/json.h"

namespace shell::detail {

struct AppCore;

// One page call in flight. The first answer is sent to the page from the main thread; a call
// whose every handle is gone unanswered is answered with an error, so no call stays pending.
struct CallState {
  std::weak_ptr<AppCore> core;
  std::string command;
  std::function<void(std::string)> reply;
  std::atomic<bool> answered{false};

  void answer(std::string reply_json);
  ~CallState();

 private:
  void send(std::string reply_json);
};

std::string ok_reply(const Json& value);
std::string error_reply(std::string_view message);

}  // namespace shell::detail
