#pragma once
// The shared state behind every App and Window handle.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "shell/app.h"
#include "shell/builder.h"
#include "shell/detail/backend.h"
#include "shell/service.h"

namespace shell::detail {

class MainQueue {
 public:
  // False once the loop has ended: the task is dropped.
  bool post(std::function<void()> task);
  // Runs what is queued now, in order; tasks posted meanwhile wait for the next drain.
  void drain();
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

struct WindowRecord {
  WindowId id = 0;
  std::string label;
};

struct PageListener {
  WindowId window = 0;
  std::string event;
  std::uint64_t id = 0;
};

struct AppListener {
  std::string event;
  EventHandler handler;
};

struct AppCore : BackendHost {
  ApplicationContext context;
  // Loaded once the services have started. A wake before that (from any thread) does nothing:
  // the build wakes the loop itself once the backend is there.
  std::shared_ptr<Backend> backend;
  std::atomic<Backend*> awake_backend{nullptr};
  std::thread::id main_thread;
  std::string invoke_key;
  PageSetup page_setup;

  CommandHandler command_handler;
  std::vector<MenuEventHandler> menu_handlers;
  SetupHandler setup_handler;
  std::vector<WindowEventHandler> window_handlers;
  RunEventHandler run_handler;
  std::vector<std::unique_ptr<Service>> services;
  std::map<std::type_index, Service*> services_by_type;
  std::vector<TrayEventHandler> tray_handlers;  // by tray, in creation order
  std::vector<std::string> tray_ids;

  MainQueue queue;
  // Main thread only. Queued work waits for the setup step: a link handed over while the
  // shell was built needs the windows that the step creates.
  bool set_up = false;
  std::optional<int> exit_code;
  std::optional<BuildStop> fatal;  // set when the setup step failed

  mutable std::mutex windows_mutex;
  std::map<WindowId, WindowRecord> windows;
  WindowId next_window_id = 1;

  mutable std::mutex listeners_mutex;
  std::vector<PageListener> page_listeners;
  std::map<std::uint64_t, AppListener> app_listeners;
  std::uint64_t next_listener_id = 1;

  std::weak_ptr<AppCore> self;

  App app() { return App(self.lock()); }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  std::optional<WindowRecord> window(WindowId id) const;

  // Runs `op` on the main thread and waits for its result (at once when already there).
  template <class T>
  Result<T> on_main(std::function<Result<T>()> op);

  // Has the main queue drained soon, from any thread.
  void wake();
  void request_exit(int code);
  void deliver_event(std::optional<std::string_view> label, std::string_view event,
                     const Json& payload);

  // BackendHost
  void drain_main_queue() override;
  void loop_started() override;
  void window_event(WindowId window, const WindowEvent& event) override;
  void page_committed(WindowId window, const std::string& url) override;
  void page_message(PageMessage message) override;
  void menu_event(const std::string& id) override;
  void tray_event(const TrayEvent& event) override;
  void reopen(bool has_visible_windows) override;
  std::optional<std::vector<std::uint8_t>> local_asset(const std::string& path) override;
  Icon default_window_icon() const override { return context.default_window_icon; }
};

// One pending answer from the main thread; the waiter is released with an error when the
// task is dropped unrun (the loop has ended).
template <class T>
class MainThreadCall {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<T>> value;
    void set(Result<T> v) {
      std::lock_guard lock(mutex);
      if (!value) value = std::move(v);
      cv.notify_all();
    }
  };
  // Owned by the posted task: answers with an error if destroyed before it ran.
  struct Finisher {
    std::shared_ptr<State> state;
    ~Finisher() {
      if (state) state->set(fail("the event loop has ended"));
    }
  };
};

template <class T>
Result<T> AppCore::on_main(std::function<Result<T>()> op) {
  if (on_main_thread()) return op();
  using Call = MainThreadCall<T>;
  auto state = std::make_shared<typename Call::State>();
  auto finisher = std::make_shared<typename Call::Finisher>();
  finisher->state = state;
  bool posted = queue.post([finisher, op = std::move(op)]() mutable {
    auto result = op();
    auto s = std::move(finisher->state);
    s->set(std::move(result));
  });
  if (!posted) return fail("the event loop has ended");
  wake();
  finisher.reset();
  std::unique_lock lock(state->mutex);
  state->cv.wait(lock, [&] { return state->value.has_value(); });
  return std::move(*state->value);
}

}  // namespace shell::detail
