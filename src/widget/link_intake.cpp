#include "link_intake.h"

#include <mutex>
#include <thread>

#include "link_log.h"
#include "shell/json.h"
#include "shell/url.h"
#include "sign_in.h"

namespace quillory {

namespace {

// The last link accepted, compared against every link that arrives.
struct LastLink {
  std::mutex mutex;
  std::string text;
};

// Never destroyed: a detached listener thread may still hand a link in while the process exits.
LastLink& last_link() {
  static LastLink* last = new LastLink();
  return *last;
}

// Replaces the last link with `link` unless they are equal; true when replaced.
bool accept_link(std::string_view link) {
  auto& last = last_link();
  std::lock_guard lock(last.mutex);
  if (last.text == link) return false;
  last.text = link;
  return true;
}

}  // namespace

std::optional<std::string> first_url_of(std::string_view payload) {
  // A byte order mark is not JSON white space, though the JSON reader would skip one.
  if (payload.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto urls = shell::Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!urls.is_array()) return std::nullopt;
  std::optional<std::string> first;
  for (const auto& element : urls) {
    if (!element.is_string()) return std::nullopt;
    auto url = shell::Url::parse(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    if (!first) first = url->href();
  }
  return first;
}

namespace {

// Hand-over threads are detached: nothing waits for them. Failing to start one is fatal.
template <class Body, class Argument>
void start_detached(Body body, Argument argument) noexcept {
  std::thread(body, std::move(argument)).detach();
}

}  // namespace

void handle_second_launch(const shell::App& app, std::vector<std::string> arguments,
                          std::string /*cwd*/) {
  for (const auto& argument : arguments) {
    if (argument.starts_with(link_scheme_prefix)) {
      // Delivery shows the widget.
      handle_incoming_link(app, argument);
      return;
    }
  }
  start_detached(post_show_widget, app);
}

void handle_open_url_event(const shell::App& app, const shell::Event& event) {
  if (auto url = first_url_of(event.payload)) handle_incoming_link(app, *url);
}

void handle_incoming_link(const shell::App& app, std::string_view link) {
  append_link_log(app, "arrived len=" + std::to_string(link.size()));
  if (!accept_link(link)) return;
  start_detached(post_sign_in_link, LinkHandOver{app, std::string(link)});
}

void post_sign_in_link(LinkHandOver hand_over) {
  // Once the loop has gone the task is dropped with its link.
  auto app = hand_over.app;
  (void)app.run_on_main_thread([hand_over = std::move(hand_over)]() mutable {
    deliver_sign_in_link(hand_over.app, std::move(hand_over.link));
  });
}

void post_show_widget(shell::App app) {
  (void)app.run_on_main_thread([app] { show_widget(app); });
}

void show_widget(const shell::App& app) {
  if (auto widget = app.get_webview_window("widget")) (void)widget->show();
}

}  // namespace quillory
