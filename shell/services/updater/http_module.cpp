// The entry point of the HTTP module. Everything else in it is hidden, so that its functions
// are its own even in a program that also holds the loader's functions of the same names.
#include "http.h"

extern "C" __attribute__((visibility("default"))) const shell::updater::HttpModule*
shell_http_module() {
  static const shell::updater::HttpModule module{&shell::updater::initialize_http,
                                                 &shell::updater::http_get};
  return &module;
}
