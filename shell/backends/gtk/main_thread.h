#pragma once
#include <functional>

namespace shell::gtk {

// The thread that started the toolkit; recorded once by init.
void record_main_thread();
bool on_main_thread();

// Runs a task on the main thread from the default main context, never at once: callers may
// hold locks or be inside GTK.
void post_to_main(std::function<void()> task);

}  // namespace shell::gtk
