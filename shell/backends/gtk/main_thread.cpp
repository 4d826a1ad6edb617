#include "main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace shell::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void record_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
  // Default priority, not idle priority: queued work must not wait behind redraws and input.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

}  // namespace shell::gtk
