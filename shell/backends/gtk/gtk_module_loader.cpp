#include <dlfcn.h>

#include <filesystem>

#include "shell/builder.h"
#include "shell/detail/backend.h"
#include "shell/os.h"

namespace shell {

Result<std::shared_ptr<detail::Backend>> load_platform_backend() {
  auto executable = os::executable_path();
  if (!executable) return std::unexpected(executable.error());
  const auto module = std::filesystem::path(*executable).parent_path() / SHELL_GTK_MODULE;
  // Never closed: the backend's code runs until the process ends.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(std::string("cannot load the desktop backend: ") + ::dlerror());
  using Create = detail::Backend* (*)();
  auto create = reinterpret_cast<Create>(::dlsym(handle, "shell_gtk_create_backend"));
  if (!create) return fail("the desktop backend " + module.string() + " has no entry point");
  return std::shared_ptr<detail::Backend>(create());
}

}  // namespace shell
