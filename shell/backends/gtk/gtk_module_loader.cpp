#include "shell/builder.h"
#include "shell/detail/backend.h"
#include "shell/os.h"

namespace shell {

Result<std::shared_ptr<detail::Backend>> load_platform_backend() {
  auto module = os::open_bundled_module(SHELL_GTK_MODULE);
  if (!module) return fail("cannot load the desktop backend: " + module.error().message);
  using Create = detail::Backend* (*)();
  auto create = reinterpret_cast<Create>(os::module_entry(*module, "shell_gtk_create_backend"));
  if (!create) return fail("the desktop backend " SHELL_GTK_MODULE " has no entry point");
  return std::shared_ptr<detail::Backend>(create());
}

}  // namespace shell
