#include "shell_commands.h"

#include <functional>
#include <map>

#include "page_events.h"

namespace shell::detail {

namespace {

Json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
Json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", position_json(m.position)},
          {"size", size_json(m.size)},
          {"scaleFactor", m.scale_factor}};
}
Json optional_monitor_json(const std::optional<Monitor>& m) {
  return m ? monitor_json(*m) : Json(nullptr);
}

template <class T, class ToJson>
void answer(const Invoke& call, const Result<T>& result, ToJson to_json) {
  if (result) {
    call.responder.resolve(to_json(*result));
  } else {
    call.responder.reject(result.error().message);
  }
}

void answer_void(const Invoke& call, const Result<void>& result) {
  if (result) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(result.error().message);
  }
}

const Json* payload_member(const Invoke& call, const char* key) {
  const auto* json = std::get_if<Json>(&call.body);
  if (!json || !json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

std::optional<std::string> payload_string(const Invoke& call, const char* key) {
  const Json* value = payload_member(call, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void event_listen(AppCore& core, const Invoke& call) {
  auto event = payload_string(call, "event");
  if (!event) return call.responder.reject("invalid args `event` for command `listen`");
  call.responder.resolve(add_page_listener(core, call.window.id(), *event));
}

void event_unlisten(AppCore& core, const Invoke& call) {
  const Json* id = payload_member(call, "eventId");
  if (!id || !id->is_number_unsigned()) {
    return call.responder.reject("invalid args `eventId` for command `unlisten`");
  }
  remove_page_listener(core, call.window.id(), id->get<std::uint64_t>());
  call.responder.resolve(nullptr);
}

void event_emit(AppCore& core, const Invoke& call, bool targeted) {
  auto event = payload_string(call, "event");
  if (!event) return call.responder.reject("invalid args `event` for command `emit`");
  const Json* payload = payload_member(call, "payload");
  Json value = payload ? *payload : Json(nullptr);
  if (targeted) {
    auto target = payload_string(call, "target");
    if (!target) return call.responder.reject("invalid args `target` for command `emit_to`");
    core.deliver_event(*target, *event, value);
  } else {
    core.deliver_event(std::nullopt, *event, value);
  }
  call.responder.resolve(nullptr);
}

using ShellCommand = std::function<void(AppCore&, const Invoke&)>;

const std::map<std::string, ShellCommand, std::less<>>& shell_commands() {
  static const std::map<std::string, ShellCommand, std::less<>> commands = {
      {"plugin:event|listen", event_listen},
      {"plugin:event|unlisten", event_unlisten},
      {"plugin:event|emit", [](AppCore& c, const Invoke& i) { event_emit(c, i, false); }},
      {"plugin:event|emit_to", [](AppCore& c, const Invoke& i) { event_emit(c, i, true); }},
      {"plugin:window|start_dragging",
       [](AppCore&, const Invoke& i) { answer_void(i, i.window.start_dragging()); }},
      {"plugin:window|internal_toggle_maximize",
       [](AppCore&, const Invoke& i) { answer_void(i, i.window.toggle_maximize()); }},
      {"plugin:window|is_visible",
       [](AppCore&, const Invoke& i) { answer(i, i.window.is_visible(), [](bool v) { return v; }); }},
      {"plugin:window|is_focused",
       [](AppCore&, const Invoke& i) { answer(i, i.window.is_focused(), [](bool v) { return v; }); }},
      {"plugin:window|is_maximized",
       [](AppCore&, const Invoke& i) {
         answer(i, i.window.is_maximized(), [](bool v) { return v; });
       }},
      {"plugin:window|is_minimized",
       [](AppCore&, const Invoke& i) {
         answer(i, i.window.is_minimized(), [](bool v) { return v; });
       }},
      {"plugin:window|scale_factor",
       [](AppCore&, const Invoke& i) {
         answer(i, i.window.scale_factor(), [](double v) { return v; });
       }},
      {"plugin:window|outer_position",
       [](AppCore&, const Invoke& i) { answer(i, i.window.outer_position(), position_json); }},
      {"plugin:window|inner_position",
       [](AppCore&, const Invoke& i) { answer(i, i.window.inner_position(), position_json); }},
      {"plugin:window|outer_size",
       [](AppCore&, const Invoke& i) { answer(i, i.window.outer_size(), size_json); }},
      {"plugin:window|inner_size",
       [](AppCore&, const Invoke& i) { answer(i, i.window.inner_size(), size_json); }},
      {"plugin:window|current_monitor",
       [](AppCore&, const Invoke& i) {
         answer(i, i.window.current_monitor(), optional_monitor_json);
       }},
      {"plugin:window|primary_monitor",
       [](AppCore&, const Invoke& i) {
         answer(i, i.window.app().primary_monitor(), optional_monitor_json);
       }},
      {"plugin:window|available_monitors",
       [](AppCore&, const Invoke& i) {
         answer(i, i.window.app().available_monitors(), [](const std::vector<Monitor>& all) {
           Json list = Json::array();
           for (const auto& m : all) list.push_back(monitor_json(m));
           return list;
         });
       }},
      {"plugin:window|cursor_position",
       [](AppCore&, const Invoke& i) {
         answer(i, i.window.app().cursor_position(),
                [](CursorPosition p) { return Json{{"x", p.x}, {"y", p.y}}; });
       }},
      {"plugin:app|name",
       [](AppCore& c, const Invoke& i) { i.responder.resolve(c.context.package_info.name); }},
      {"plugin:app|version",
       [](AppCore& c, const Invoke& i) {
         i.responder.resolve(c.context.package_info.version.to_string());
       }},
      {"plugin:app|identifier",
       [](AppCore& c, const Invoke& i) { i.responder.resolve(c.context.config.identifier); }},
  };
  return commands;
}

}  // namespace

bool handle_shell_command(AppCore& core, const Invoke& call) {
  const auto& commands = shell_commands();
  auto it = commands.find(call.command);
  if (it == commands.end()) return false;
  it->second(core, call);
  return true;
}

}  // namespace shell::detail
