#include "gtk_text.h"

#include <glib.h>

#include "gobject_ptr.h"

namespace shell::gtk {

std::string gtk_text(std::string_view text) {
  std::string without_nul(text);
  std::erase(without_nul, '\0');
  GCharPtr valid(g_utf8_make_valid(without_nul.data(), static_cast<gssize>(without_nul.size())));
  return valid.get();
}

}  // namespace shell::gtk
