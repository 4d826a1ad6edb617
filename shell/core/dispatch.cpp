// Page calls: the size bound, the key and permission checks, the strict reading of the
// arguments after them, and dispatch to the program's handler or the shell's own commands.
#include <random>

#include "app_core.h"
#include "call_state.h"
#include "page_events.h"
#include "page_message.h"
#include "shell/acl.h"
#include "shell/invoke.h"
#include "shell_commands.h"

namespace shell {

void Responder::resolve(Json value) const { state_->answer(detail::ok_reply(value)); }
void Responder::reject(std::string message) const { state_->answer(detail::error_reply(message)); }
bool Responder::answered() const { return state_->answered.load(); }

}  // namespace shell

namespace shell::detail {

std::string ok_reply(const Json& value) { return json_text(Json{{"ok", value}}); }
std::string error_reply(std::string_view message) { return json_text(Json{{"err", message}}); }

void CallState::answer(std::string reply_json) {
  if (answered.exchange(true)) return;
  send(std::move(reply_json));
}

void CallState::send(std::string reply_json) {
  auto app = core.lock();
  if (!app) return;
  if (app->on_main_thread()) {
    reply(std::move(reply_json));
    return;
  }
  if (app->queue.post([send = std::move(reply), text = std::move(reply_json)] { send(text); })) {
    app->wake();
  }
}

CallState::~CallState() {
  // Only reachable on a path that dropped the call; the page still gets its answer.
  if (!answered.exchange(true)) send(error_reply("Command " + command + " ended without a reply"));
}

std::string new_invoke_key() {
  std::random_device device;
  std::string key;
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key.push_back(hex[device() % 16]);
  return key;
}

void AppCore::page_message(PageMessage message) {
  // Checked before any of the message is read, so that no page holds the main thread long.
  if (message.too_long || message.body.size() > max_page_message_bytes) {
    message.reply(error_reply("invalid page call: the message is larger than 1 MiB"));
    return;
  }
  auto head = read_message_head(message.body);
  if (!head) {
    message.reply(error_reply("invalid page call"));
    return;
  }
  if (!message.top_frame || head->key != invoke_key) {
    message.reply(error_reply("Command " + head->command + " not allowed: invalid invoke key"));
    return;
  }
  auto record = window(message.window);
  if (!record) {
    message.reply(error_reply("Command " + head->command + " not allowed by ACL"));
    return;
  }
  std::optional<Url> page_url;
  if (!message.local) {
    if (auto url = Url::parse(message.page_url)) page_url = std::move(*url);
  }
  CallOrigin origin{message.local, page_url ? &*page_url : nullptr};
  bool allowed = (message.local || page_url) &&
                 is_command_allowed(context.permissions, head->command, record->label, origin);
  if (!allowed) {
    message.reply(error_reply("Command " + head->command + " not allowed by ACL"));
    return;
  }
  auto body = read_message_args(*head);
  if (!body) {
    message.reply(error_reply("invalid page call"));
    return;
  }

  auto state = std::make_shared<CallState>();
  state->core = self;
  state->command = std::move(head->command);
  state->reply = std::move(message.reply);
  Invoke call{state->command,
              std::move(*body),
              Window(self.lock(), record->id, record->label),
              message.local,
              message.page_url,
              Responder(state)};
  bool taken = call.command.starts_with("plugin:")
                   ? handle_shell_command(*this, call)
                   : (command_handler && command_handler(std::move(call)));
  if (!taken && !state->answered) {
    Responder(state).reject("Command " + state->command + " not found");
  }
}

}  // namespace shell::detail
