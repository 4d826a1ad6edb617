// Page calls from the page interface's message to its reply, on the headless desktop with the
// program's own permissions. Input: a flags byte (1: local content, 2: not the top frame,
// 4: the window labelled "other", 8: the backend found the message too long to copy), then
// "page URL\0message"; "@KEY@" in the message stands for the invocation key.
//
// Properties: every call is answered exactly once with {"ok": ...} or {"err": "..."}; a
// handler runs only for a message that carries the key from the top frame and is within the
// size limit; one over the limit is refused with the same text wherever it comes from.
#include <map>
#include <memory>
#include <string>

#include "context/application_context.h"
#include "fuzz_input.h"
#include "headless_desktop.h"
#include "shell/builder.h"
#include "shell/detail/run.h"
#include "shell/invoke.h"

using namespace quillory::fuzz;

namespace {

// The headless desktop, with direct access to the core's side so that every reply is counted.
class CountingDesktop : public shell::headless::Desktop {
 public:
  shell::Result<void> init(shell::detail::BackendHost& host) override {
    host_ = &host;
    return Desktop::init(host);
  }
  shell::Result<void> create_window(shell::detail::WindowId id, const shell::WindowOptions& options,
                                    const shell::detail::PageSetup& page) override {
    ids[options.label] = id;
    return Desktop::create_window(id, options, page);
  }
  shell::detail::BackendHost* host_ = nullptr;
  std::map<std::string, shell::detail::WindowId> ids;
};

struct Session {
  std::shared_ptr<CountingDesktop> desktop = std::make_shared<CountingDesktop>();
  std::optional<shell::App> app;
  int handled = 0;
};

Session& session() {
  static Session* made = [] {
    auto* s = new Session;
    s->desktop->add_monitor({"one", {0, 0}, {1920, 1080}, 1.0}, true);
    shell::Builder builder;
    builder.backend(s->desktop);
    // The program's commands: answered at once, answered from the loop later, or dropped
    // (the shell then answers for the handler).
    builder.invoke_handler([s](shell::Invoke call) {
      ++s->handled;
      if (call.command == "quit_app") return true;
      if (call.command == "widget_fit") {
        (void)s->app->run_on_main_thread(
            [responder = call.responder] { responder.resolve(shell::Json("later")); });
        return true;
      }
      if (call.command.starts_with("plugin:")) return false;
      call.responder.resolve(nullptr);
      return true;
    });
    auto context = quillory::build_application_context(quillory::embedded_assets());
    if (!context) std::abort();
    auto built = builder.build(std::move(*context));
    if (!built) std::abort();
    s->app = *built;
    shell::detail::begin_run(*s->app, {});
    s->desktop->start();
    for (const char* label : {"widget", "other"}) {
      shell::WindowOptions options;
      options.label = label;
      if (!s->app->create_window(options)) std::abort();
    }
    return s;
  }();
  return *made;
}

std::string with_key(std::string_view text, const std::string& key) {
  std::string out(text);
  for (auto at = out.find("@KEY@"); at != std::string::npos; at = out.find("@KEY@", at)) {
    out.replace(at, 5, key);
    at += key.size();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& s = session();
  const auto& key = shell::detail::invoke_key(*s.app);
  auto parts = fields(as_text(data + 1, size - 1));
  parts.resize(2);

  shell::detail::PageMessage message;
  message.window = s.desktop->ids.at((data[0] & 4) ? "other" : "widget");
  message.local = (data[0] & 1) != 0;
  message.top_frame = (data[0] & 2) == 0;
  message.page_url = std::string(parts[0]);
  message.body = with_key(parts[1], key);
  message.too_long = (data[0] & 8) != 0;
  const bool too_long =
      message.too_long || message.body.size() > shell::detail::max_page_message_bytes;
  const bool keyed = message.top_frame && message.body.find(key) != std::string::npos;
  auto replies = std::make_shared<std::vector<std::string>>();
  message.reply = [replies](std::string text) { replies->push_back(std::move(text)); };

  const int handled_before = s.handled;
  s.desktop->host_->page_message(std::move(message));
  s.desktop->run_until_idle();

  if (replies->size() != 1) broken("every call is answered exactly once", parts[1]);
  auto reply = shell::Json::parse(replies->front(), nullptr, false);
  const bool well_formed =
      reply.is_object() && reply.size() == 1 &&
      (reply.contains("ok") || (reply.contains("err") && reply["err"].is_string()));
  if (!well_formed) broken("a reply is {\"ok\": ...} or {\"err\": text}", replies->front());
  if (s.handled != handled_before && (!keyed || too_long)) {
    broken("no handler runs for a call without the key or over the limit", parts[1]);
  }
  if (too_long &&
      reply != shell::Json{{"err", "invalid page call: the message is larger than 1 MiB"}}) {
    broken("a message over the limit is refused as such", replies->front());
  }
  return 0;
}
