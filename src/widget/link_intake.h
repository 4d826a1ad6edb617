#pragma once
// Links coming in: the start link, open-URL events of the deep-link service and second
// launches, funnelled into one entry point that hands each new link to the main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/events.h"

namespace quillory {

// What a hand-over thread carries to the main thread.
struct LinkHandOver {
  shell::App app;
  std::string link;
};

// Callback of the single-instance guard: the first argument of the scheme is taken in as a
// link; with none, the widget is shown. The working directory plays no part.
void handle_second_launch(const shell::App& app, std::vector<std::string> arguments,
                          std::string cwd);

// Listener of the deep-link service's open-URL event: the payload must be a JSON array of
// absolute URLs, else the event is ignored; the first URL is taken in.
void handle_open_url_event(const shell::App& app, const shell::Event& event);

// The first URL of an open-URL payload, serialised; nothing when the payload is anything
// but a JSON array of absolute URLs (or an empty one).
std::optional<std::string> first_url_of(std::string_view payload);

// Any thread: logs the arrival, drops a repeat of the last accepted link, and hands the link
// to the main thread on a thread of its own. Returns before the link is delivered.
void handle_incoming_link(const shell::App& app, std::string_view link);

// Hand-over thread bodies: post the delivery, or the show, to the main thread.
void post_sign_in_link(LinkHandOver hand_over);
void post_show_widget(shell::App app);

// Main thread: shows the widget window when there is one, without focusing it.
void show_widget(const shell::App& app);

}  // namespace quillory
