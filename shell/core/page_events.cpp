#include "page_events.h"

#include <algorithm>
#include <set>

namespace shell::detail {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string page_event_script(std::string_view event, const Json& payload) {
  Json message = {{"event", event}, {"payload", payload}};
  return "window.__SHELL__&&window.__SHELL__.__event(" + json_text(json_text(message)) + ")";
}

void drop_page_listeners(AppCore& core, WindowId window) {
  std::lock_guard lock(core.listeners_mutex);
  std::erase_if(core.page_listeners, [&](const PageListener& l) { return l.window == window; });
}

std::uint64_t add_page_listener(AppCore& core, WindowId window, std::string event) {
  std::lock_guard lock(core.listeners_mutex);
  auto id = core.next_listener_id++;
  core.page_listeners.push_back(PageListener{window, std::move(event), id});
  return id;
}

void remove_page_listener(AppCore& core, WindowId window, std::uint64_t id) {
  std::lock_guard lock(core.listeners_mutex);
  std::erase_if(core.page_listeners,
                [&](const PageListener& l) { return l.window == window && l.id == id; });
}

void AppCore::deliver_event(std::optional<std::string_view> label, std::string_view event,
                            const Json& payload) {
  std::vector<EventHandler> handlers;
  std::set<WindowId> targets;
  {
    std::lock_guard lock(listeners_mutex);
    if (!label) {
      for (const auto& [id, listener] : app_listeners) {
        if (listener.event == event) handlers.push_back(listener.handler);
      }
    }
    for (const auto& listener : page_listeners) {
      if (listener.event == event) targets.insert(listener.window);
    }
  }
  if (label) {
    std::erase_if(targets, [&](WindowId id) {
      auto record = window(id);
      return !record || record->label != *label;
    });
  }
  if (!handlers.empty()) {
    Event delivered{std::string(event), json_text(payload)};
    for (auto& handler : handlers) handler(delivered);
  }
  if (targets.empty()) return;
  auto script = page_event_script(event, payload);
  auto core = self.lock();
  // Delivered from the main thread; the emitter does not wait for the page.
  bool posted = queue.post([core, targets = std::move(targets), script = std::move(script)] {
    for (auto id : targets) {
      if (core->window(id)) (void)core->backend->eval(id, script);
    }
  });
  if (posted) wake();
}

}  // namespace shell::detail
