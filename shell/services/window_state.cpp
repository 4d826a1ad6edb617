#include "shell/window_state.h"

#include <unistd.h>

#include <charconv>

#include "shell/json.h"
#include "shell/os.h"

namespace shell {

namespace {

// A file is written as "<file>.tmp-<pid>" and renamed over the file.
constexpr std::string_view temporary_infix = ".tmp-";

// What a kill between the write and the rename left: the temporary files of writers that no
// longer run. A live writer's file stays; one with this process's id is from an earlier
// process, as this one has written nothing yet.
void remove_stale_temporaries(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + std::string(temporary_infix);
  std::error_code error;
  // Stepped with an error code: a folder that cannot be read further ends the walk, not the start.
  for (std::filesystem::directory_iterator entry(file.parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const char* digits = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    int pid = 0;
    auto [stop, failure] = std::from_chars(digits, last, pid);
    if (failure != std::errc{} || stop != last || digits == last || pid <= 0) continue;
    if (pid == ::getpid() || !os::process_running(pid)) {
      std::error_code ignored;
      std::filesystem::remove(entry->path(), ignored);
    }
  }
}

}  // namespace

WindowStateStore::WindowStateStore(WindowStateOptions options) : options_(std::move(options)) {}

Result<std::filesystem::path> WindowStateStore::file(const App& app) const {
  auto dir = app.app_config_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / options_.filename;
}

Result<std::optional<int>> WindowStateStore::start(const App& app) {
  // A missing, unreadable, corrupt or oversized file, or anything but a regular file, is an
  // empty state.
  auto path = file(app);
  if (!path) return std::optional<int>{};
  remove_stale_temporaries(*path);
  auto text = os::read_regular_file(*path, max_file_bytes);
  if (!text) return std::optional<int>{};
  auto json = Json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::optional<int>{};
  std::lock_guard lock(mutex_);
  for (const auto& [label, state] : json.items()) {
    if (!state.is_object()) continue;
    auto x = state.find("x");
    auto y = state.find("y");
    if (x == state.end() || y == state.end() || !x->is_number_integer() ||
        !y->is_number_integer()) {
      continue;
    }
    auto in_range = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    auto xv = x->get<std::int64_t>();
    auto yv = y->get<std::int64_t>();
    if (!in_range(xv) || !in_range(yv)) continue;
    cache_[label] = Saved{static_cast<std::int32_t>(xv), static_cast<std::int32_t>(yv)};
  }
  return std::optional<int>{};
}

void WindowStateStore::on_window_created(const Window& window) {
  if (options_.denylist.contains(window.label())) return;
  {
    std::lock_guard lock(mutex_);
    tracked_.insert(window.label());
  }
  if (!options_.skip_initial_restore.contains(window.label())) {
    (void)restore(window, options_.tracked);
  }
}

Result<void> WindowStateStore::write(const App& app,
                                     const std::map<std::string, Saved>& state) const {
  auto path = file(app);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  Json json = Json::object();
  for (const auto& [label, saved] : state) json[label] = {{"x", saved.x}, {"y", saved.y}};
  // Written beside the file and renamed over it, so a reader never sees half a file.
  auto temporary = *path;
  temporary += std::string(temporary_infix) + std::to_string(::getpid());
  if (!os::write_new_file(temporary, json.dump())) {
    return fail("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, *path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return fail("cannot replace " + path->string() + ": " + error.message());
  }
  return {};
}

Result<void> WindowStateStore::save(const App& app, unsigned flags) {
  std::set<std::string> tracked;
  {
    std::lock_guard lock(mutex_);
    tracked = tracked_;
  }
  std::map<std::string, Saved> updates;
  if (flags & state_position) {
    for (const auto& window : app.webview_windows()) {
      if (!tracked.contains(window.label())) continue;
      if (window.is_maximized().value_or(false) || window.is_minimized().value_or(false)) continue;
      if (auto position = window.outer_position()) {
        updates[window.label()] = Saved{position->x, position->y};
      }
    }
  }
  std::map<std::string, Saved> state;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, saved] : updates) cache_[label] = saved;
    state = cache_;
  }
  return write(app, state);
}

Result<void> WindowStateStore::restore(const Window& window, unsigned flags) {
  if (!(flags & state_position)) return {};
  auto app = window.app();
  if (auto path = file(app); !path) return std::unexpected(path.error());
  std::optional<Saved> saved;
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(window.label()); it != cache_.end()) saved = it->second;
  }
  if (!saved) return {};
  auto monitors = app.available_monitors();
  if (!monitors) return std::unexpected(monitors.error());
  auto size = window.outer_size();
  if (!size) return std::unexpected(size.error());
  // The saved rectangle must overlap a monitor; off every screen it is not used.
  auto overlaps = [&](const Monitor& m) {
    std::int64_t left = saved->x, top = saved->y;
    std::int64_t right = left + size->width, bottom = top + size->height;
    std::int64_t mleft = m.position.x, mtop = m.position.y;
    std::int64_t mright = mleft + m.size.width, mbottom = mtop + m.size.height;
    return left < mright && right > mleft && top < mbottom && bottom > mtop;
  };
  bool on_screen = false;
  for (const auto& m : *monitors) on_screen = on_screen || overlaps(m);
  if (!on_screen) return {};
  return window.set_position(PhysicalPosition{saved->x, saved->y});
}

Result<void> save_window_state(const App& app, unsigned flags) {
  auto* store = app.service<WindowStateStore>();
  if (!store) return fail("no window-state store");
  return store->save(app, flags);
}

Result<void> restore_state(const Window& window, unsigned flags) {
  auto* store = window.app().service<WindowStateStore>();
  if (!store) return fail("no window-state store");
  return store->restore(window, flags);
}

}  // namespace shell
