#include "run.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "link_intake.h"
#include "setup.h"
#include "shell/deep_link.h"
#include "shell/single_instance.h"
#include "shell/updater_service.h"
#include "shell/window_state.h"
#include "page_commands.h"
#include "tray_menu.h"
#include "window_events.h"

namespace quillory {

shell::Builder assemble_builder() {
  shell::Builder builder;
  builder.invoke_handler(handle_command);
  builder.service(std::make_unique<shell::SingleInstance>(handle_second_launch));
  builder.service(std::make_unique<shell::DeepLink>());
  shell::WindowStateOptions state;
  state.tracked = shell::state_position;
  state.skip_initial_restore = {"widget"};
  builder.service(std::make_unique<shell::WindowStateStore>(state));
  builder.service(std::make_unique<shell::UpdaterService>());
  builder.on_menu_event(handle_menu_event);
  builder.setup(setup);
  builder.on_window_event(handle_window_event);
  return builder;
}

namespace {

struct ContextThread {
  std::function<shell::Result<shell::ApplicationContext>()> body;
  std::optional<shell::Result<shell::ApplicationContext>> result;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextThread*>(arg);
  // Whatever ends the body ends as its result: the start-up reports it in one line.
  try {
    job->result = job->body();
  } catch (const std::exception& error) {
    job->result = shell::fail(error.what());
  } catch (...) {
    job->result = shell::fail("unknown exception");
  }
  return nullptr;
}

}  // namespace

shell::Result<shell::ApplicationContext> build_context_with_thread(
    std::function<shell::Result<shell::ApplicationContext>()> body) {
  ContextThread job{std::move(body), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return shell::fail(std::string("unable to create thread with 8MiB stack: ") +
                       std::strerror(error));
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::string reason = job.result ? job.result->error().message : "no result";
    return shell::fail("the generated application context failed during its creation: " +
                       reason);
  }
  return std::move(*job.result);
}

int run(shell::BackendLoader load_backend) {
  auto builder = assemble_builder();
  auto context = build_context_with_thread(
      [assets = embedded_assets()] { return build_context_on_thread(assets); });
  if (!context) {
    std::cerr << context.error().message << std::endl;
    return 101;
  }
  builder.backend_loader(std::move(load_backend));
  auto app = builder.build(std::move(*context));
  if (!app) {
    // A launch handed over to the running instance ends quietly with its status.
    if (app.error().message.empty()) return app.error().exit_code;
    std::cerr << "error while building Quillory: " << app.error().message << std::endl;
    return 101;
  }
  return app->run(handle_run_event);
}

}  // namespace quillory
