#include "update_task.h"

#include "shell/updater_service.h"

namespace quillory {

void update_task(shell::App app) {
  auto updater = shell::build_updater(app);
  if (!updater) return;
  auto update = updater->check();
  if (!update || !*update) return;
  (void)(*update)->download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
}

}  // namespace quillory
