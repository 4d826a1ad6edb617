// Page calls: strict reading of the message, the key and permission checks, and dispatch to
// the program's handler or the shell's own commands.
#include <random>

#include "app_core.h"
#include "call_state.h"
#include "page_events.h"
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

namespace {

std::vector<std::uint8_t> decode_base64(std::string_view text, bool& ok) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t i = 0;
  ok = true;
  for (; i < text.size() && text[i] != '='; ++i) {
    auto pos = alphabet.find(text[i]);
    if (pos == std::string_view::npos) {
      ok = false;
      return {};
    }
    buffer = (buffer << 6) | static_cast<std::uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  for (; i < text.size(); ++i) {
    if (text[i] != '=') ok = false;
  }
  if (text.size() % 4 != 0) ok = false;
  return out;
}

struct ParsedMessage {
  std::string key;
  std::string command;
  InvokeBody body;
};

std::optional<ParsedMessage> parse_message(const std::string& text) {
  auto json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto key = json.find("key");
  auto cmd = json.find("cmd");
  if (key == json.end() || !key->is_string() || cmd == json.end() || !cmd->is_string()) {
    return std::nullopt;
  }
  ParsedMessage message{key->get<std::string>(), cmd->get<std::string>(), Json()};
  auto payload = json.find("payload");
  auto bytes = json.find("bytes");
  if (payload != json.end() && bytes == json.end()) {
    message.body = std::move(*payload);
  } else if (bytes != json.end() && payload == json.end() && bytes->is_string()) {
    bool ok = false;
    message.body = decode_base64(bytes->get_ref<const std::string&>(), ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return message;
}

}  // namespace

std::string new_invoke_key() {
  std::random_device device;
  std::string key;
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key.push_back(hex[device() % 16]);
  return key;
}

void AppCore::page_message(PageMessage message) {
  auto parsed = parse_message(message.body);
  if (!parsed) {
    message.reply(error_reply("invalid page call"));
    return;
  }
  if (!message.top_frame || parsed->key != invoke_key) {
    message.reply(error_reply("Command " + parsed->command + " not allowed: invalid invoke key"));
    return;
  }
  auto record = window(message.window);
  if (!record) {
    message.reply(error_reply("Command " + parsed->command + " not allowed by ACL"));
    return;
  }
  std::optional<Url> page_url;
  if (!message.local) {
    if (auto url = Url::parse(message.page_url)) page_url = std::move(*url);
  }
  CallOrigin origin{message.local, page_url ? &*page_url : nullptr};
  bool allowed = (message.local || page_url) &&
                 is_command_allowed(context.permissions, parsed->command, record->label, origin);
  if (!allowed) {
    message.reply(error_reply("Command " + parsed->command + " not allowed by ACL"));
    return;
  }

  auto state = std::make_shared<CallState>();
  state->core = self;
  state->command = parsed->command;
  state->reply = std::move(message.reply);
  Invoke call{parsed->command,
              std::move(parsed->body),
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
