#include "headless_desktop.h"

#include <cmath>
#include <utility>

namespace shell::headless {

using detail::WindowId;

void Desktop::add_monitor(Monitor monitor, bool primary) {
  monitors_.push_back(std::move(monitor));
  if (primary) primary_ = monitors_.size() - 1;
}

void Desktop::set_cursor(CursorPosition position) { cursor_ = position; }

void Desktop::fail(const std::string& operation, std::string message) {
  failures_[operation] = message.empty() ? "injected " + operation + " failure" : message;
}

void Desktop::heal(const std::string& operation) { failures_.erase(operation); }

Result<void> Desktop::check(const std::string& operation) const {
  auto it = failures_.find(operation);
  if (it != failures_.end()) return shell::fail(it->second);
  return {};
}

WindowState* Desktop::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

std::optional<WindowId> Desktop::id_of(std::string_view label) const {
  for (const auto& [id, state] : windows_) {
    if (state.options.label == label) return id;
  }
  return std::nullopt;
}

std::optional<Monitor> Desktop::monitor_at(PhysicalPosition position, PhysicalSize size) const {
  double cx = position.x + size.width / 2.0;
  double cy = position.y + size.height / 2.0;
  for (const auto& m : monitors_) {
    if (cx >= m.position.x && cy >= m.position.y && cx < m.position.x + double(m.size.width) &&
        cy < m.position.y + double(m.size.height)) {
      return m;
    }
  }
  return std::nullopt;
}

double Desktop::scale_at(PhysicalPosition position, PhysicalSize size) const {
  if (auto m = monitor_at(position, size)) return m->scale_factor;
  if (primary_) return monitors_[*primary_].scale_factor;
  return monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
}

std::optional<WindowState> Desktop::window(std::string_view label) const {
  if (auto id = id_of(label)) return windows_.at(*id);
  return std::nullopt;
}

std::vector<PopupRecord> Desktop::popups() const { return popups_; }
std::vector<TrayOptions> Desktop::trays() const { return trays_; }
std::vector<AlertRecord> Desktop::alerts() const { return alerts_; }
bool Desktop::quit_requested() const { return quit_; }

void Desktop::commit_page(std::string_view label, std::string url) {
  auto id = id_of(label);
  if (!id) return;
  auto& state = windows_.at(*id);
  state.page_url = url;
  state.committed = true;
  host_->page_committed(*id, url);
  for (auto& script : state.pending) state.scripts.push_back(std::move(script));
  state.pending.clear();
}

void Desktop::user_move(std::string_view label, PhysicalPosition position) {
  auto id = id_of(label);
  if (!id) return;
  windows_.at(*id).position = position;
  host_->window_event(*id, window_event::Moved{position});
}

void Desktop::request_close(std::string_view label) {
  auto id = id_of(label);
  if (!id) return;
  window_event::CloseRequested request;
  host_->window_event(*id, request);
  if (!request.is_prevented()) (void)destroy_window(*id);
}

void Desktop::reopen(bool has_visible_windows) { host_->reopen(has_visible_windows); }

void Desktop::click_tray(const TrayEvent& event) { host_->tray_event(event); }

std::shared_ptr<std::optional<std::string>> Desktop::post_message(
    std::string_view label, std::string body, std::optional<std::string> page_url, bool local,
    bool top_frame) {
  auto reply = std::make_shared<std::optional<std::string>>();
  auto id = id_of(label);
  if (!id) return reply;
  detail::PageMessage message;
  message.window = *id;
  message.local = local;
  message.page_url = page_url.value_or(windows_.at(*id).page_url);
  message.top_frame = top_frame;
  message.body = std::move(body);
  message.reply = [reply](std::string text) {
    // A second answer would be a fault of the core; keep the first to let tests see it.
    if (!reply->has_value()) *reply = std::move(text);
  };
  host_->page_message(std::move(message));
  return reply;
}

void Desktop::start() {
  started_ = true;
  // As the GTK loop does: a wake from before the loop ran (the build's own) is served first,
  // ahead of the report that the loop has started.
  bool woken = false;
  {
    std::lock_guard lock(wake_mutex_);
    woken = std::exchange(woken_, false);
  }
  if (woken) host_->drain_main_queue();
  host_->loop_started();
  run_until_idle();
}

bool Desktop::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    host_->drain_main_queue();
    if (done()) return true;
    if (quit_) return false;
    std::unique_lock lock(wake_mutex_);
    if (!wake_cv_.wait_until(lock, deadline, [this] { return woken_; })) return done();
    woken_ = false;
  }
}

void Desktop::run_until_idle() {
  do {
    {
      std::lock_guard lock(wake_mutex_);
      woken_ = false;
    }
    host_->drain_main_queue();
  } while ([this] {
    std::lock_guard lock(wake_mutex_);
    return woken_ && !quit_;
  }());
}

Result<void> Desktop::init(detail::BackendHost& host) {
  if (auto ok = check("init"); !ok) return ok;
  host_ = &host;
  return {};
}

void Desktop::run_loop() {
  if (!started_) start();
  run_until([this] { return quit_; }, std::chrono::hours(1));
}

void Desktop::quit_loop() { quit_ = true; }

void Desktop::wake() {
  {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
  }
  wake_cv_.notify_all();
}

Result<void> Desktop::create_window(WindowId id, const WindowOptions& options,
                                    const detail::PageSetup&) {
  if (auto ok = check("create_window"); !ok) return ok;
  WindowState state;
  state.options = options;
  state.visible = options.visible;
  state.focusable = options.focusable;
  std::optional<Monitor> screen =
      primary_ ? std::optional(monitors_[*primary_])
               : (monitors_.empty() ? std::nullopt : std::optional(monitors_.front()));
  double scale = screen ? screen->scale_factor : 1.0;
  state.size = {static_cast<std::uint32_t>(std::lround(options.inner_size.width * scale)),
                static_cast<std::uint32_t>(std::lround(options.inner_size.height * scale))};
  if (options.position) {
    state.position = {static_cast<std::int32_t>(std::lround(options.position->x * scale)),
                      static_cast<std::int32_t>(std::lround(options.position->y * scale))};
  } else if (screen) {
    state.position = {
        screen->position.x + (static_cast<std::int32_t>(screen->size.width) -
                              static_cast<std::int32_t>(state.size.width)) /
                                 2,
        screen->position.y + (static_cast<std::int32_t>(screen->size.height) -
                              static_cast<std::int32_t>(state.size.height)) /
                                 2};
  }
  state.page_url = options.url;
  windows_.emplace(id, std::move(state));
  return {};
}

Result<void> Desktop::destroy_window(WindowId id) {
  if (auto ok = check("destroy_window"); !ok) return ok;
  if (!find(id)) return shell::fail("no such window");
  windows_.erase(id);
  host_->window_event(id, window_event::Destroyed{});
  return {};
}

#define HEADLESS_WINDOW(operation)                  \
  if (auto ok = check(operation); !ok) {            \
    return std::unexpected(ok.error());             \
  }                                                 \
  WindowState* w = find(id);                        \
  if (!w) return shell::fail("no such window");

Result<void> Desktop::show(WindowId id) {
  HEADLESS_WINDOW("show");
  w->visible = true;
  return {};
}
Result<void> Desktop::hide(WindowId id) {
  HEADLESS_WINDOW("hide");
  w->visible = false;
  return {};
}
Result<bool> Desktop::is_visible(WindowId id) {
  HEADLESS_WINDOW("is_visible");
  return w->visible;
}
Result<double> Desktop::scale_factor(WindowId id) {
  HEADLESS_WINDOW("scale_factor");
  return scale_at(w->position, w->size);
}
Result<PhysicalSize> Desktop::inner_size(WindowId id) {
  HEADLESS_WINDOW("inner_size");
  return w->size;
}
Result<PhysicalSize> Desktop::outer_size(WindowId id) {
  HEADLESS_WINDOW("outer_size");
  return w->size;
}
Result<PhysicalPosition> Desktop::inner_position(WindowId id) {
  HEADLESS_WINDOW("inner_position");
  return w->position;
}
Result<PhysicalPosition> Desktop::outer_position(WindowId id) {
  HEADLESS_WINDOW("outer_position");
  return w->position;
}
Result<void> Desktop::set_size(WindowId id, LogicalSize size) {
  HEADLESS_WINDOW("set_size");
  double scale = scale_at(w->position, w->size);
  w->size = {static_cast<std::uint32_t>(std::lround(size.width * scale)),
             static_cast<std::uint32_t>(std::lround(size.height * scale))};
  host_->window_event(id, window_event::Resized{w->size});
  return {};
}
Result<void> Desktop::set_position(WindowId id, PhysicalPosition position) {
  HEADLESS_WINDOW("set_position");
  bool moved = !(w->position == position);
  w->position = position;
  if (moved) host_->window_event(id, window_event::Moved{position});
  return {};
}
Result<std::optional<Monitor>> Desktop::current_monitor(WindowId id) {
  HEADLESS_WINDOW("current_monitor");
  return monitor_at(w->position, w->size);
}
Result<void> Desktop::set_focusable(WindowId id, bool focusable) {
  HEADLESS_WINDOW("set_focusable");
  // As on X11, a window that becomes unfocusable keeps the focus it has: only deactivation
  // hands it on.
  w->focusable = focusable;
  return {};
}
Result<void> Desktop::set_focus(WindowId id) {
  HEADLESS_WINDOW("set_focus");
  if (w->focusable) {
    for (auto& [other, state] : windows_) state.focused = false;
    w->focused = true;
  }
  return {};
}
Result<bool> Desktop::is_focused(WindowId id) {
  HEADLESS_WINDOW("is_focused");
  return w->focused;
}
Result<bool> Desktop::is_maximized(WindowId id) {
  HEADLESS_WINDOW("is_maximized");
  return w->maximized;
}
Result<bool> Desktop::is_minimized(WindowId id) {
  HEADLESS_WINDOW("is_minimized");
  return w->minimized;
}
Result<void> Desktop::toggle_maximize(WindowId id) {
  HEADLESS_WINDOW("toggle_maximize");
  w->maximized = !w->maximized;
  return {};
}
Result<void> Desktop::start_dragging(WindowId id) {
  HEADLESS_WINDOW("start_dragging");
  ++w->drags;
  return {};
}
Result<void> Desktop::eval(WindowId id, const std::string& script) {
  HEADLESS_WINDOW("eval");
  (w->committed ? w->scripts : w->pending).push_back(script);
  return {};
}

#undef HEADLESS_WINDOW

Result<void> Desktop::create_menu_item(const MenuItemData& item) {
  return check(item.kind == MenuItemData::Kind::separator ? "create_separator"
                                                           : "create_menu_item:" + item.id);
}

Result<void> Desktop::create_menu(const Menu&) { return check("create_menu"); }

Result<void> Desktop::popup_menu(WindowId id, const Menu& menu) {
  if (auto ok = check("popup_menu"); !ok) return ok;
  WindowState* w = find(id);
  if (!w) return shell::fail("no such window");
  PopupRecord record{w->options.label, {}};
  for (const auto& item : menu.items()) record.items.push_back(item.data());
  popups_.push_back(record);
  std::optional<std::string> chosen = popup_answer ? popup_answer(record) : std::nullopt;
  if (chosen) {
    for (const auto& item : record.items) {
      if (item.id == *chosen && item.enabled && item.kind == MenuItemData::Kind::item) {
        host_->menu_event(item.id);
      }
    }
  }
  return {};
}

Result<void> Desktop::create_tray(const TrayOptions& options) {
  if (auto ok = check("create_tray"); !ok) return ok;
  trays_.push_back(options);
  return {};
}

Result<CursorPosition> Desktop::cursor_position() {
  if (auto ok = check("cursor_position"); !ok) return std::unexpected(ok.error());
  return cursor_;
}

Result<std::optional<Monitor>> Desktop::primary_monitor() {
  if (auto ok = check("primary_monitor"); !ok) return std::unexpected(ok.error());
  if (!primary_) return std::optional<Monitor>{};
  return std::optional(monitors_[*primary_]);
}

Result<std::vector<Monitor>> Desktop::available_monitors() {
  if (auto ok = check("available_monitors"); !ok) return std::unexpected(ok.error());
  return monitors_;
}

Result<int> Desktop::show_alert(const std::string& message, const std::string& informative,
                                const std::vector<std::string>& buttons) {
  if (auto ok = check("show_alert"); !ok) return std::unexpected(ok.error());
  AlertRecord record{message, informative, buttons};
  alerts_.push_back(record);
  return alert_answer ? alert_answer(record) : 0;
}

Result<void> Desktop::activate_app() { return check("activate_app"); }

Result<void> Desktop::deactivate_app() {
  if (auto ok = check("deactivate_app"); !ok) return ok;
  ++deactivations_;
  // The focus goes back to another program's window.
  for (auto& [id, state] : windows_) state.focused = false;
  return {};
}

std::string page_call_message(std::string_view key, std::string_view command, const Json& args,
                              bool raw) {
  return R"({"key":)" + Json(key).dump() + R"(,"cmd":)" + Json(command).dump() +
         (raw ? R"(,"bytes":)" : R"(,"payload":)") + args.dump() + "}";
}

}  // namespace shell::headless
