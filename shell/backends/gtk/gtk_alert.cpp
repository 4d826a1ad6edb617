#include "gtk_alert.h"

#include <gtk/gtk.h>

#include "gobject_ptr.h"
#include "gtk_text.h"

namespace shell::gtk {

Result<int> run_alert(const std::string& message, const std::string& informative,
                      const std::vector<std::string>& buttons) {
  if (buttons.empty()) return fail("an alert needs at least one button");
  ToplevelPtr dialog =
      own_toplevel(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                          GTK_BUTTONS_NONE, "%s", gtk_text(message).c_str()));
  // Set also when empty: a dialog with a secondary text shows its message as the title,
  // whether or not that text holds anything.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s",
                                           gtk_text(informative).c_str());
  const auto count = static_cast<int>(buttons.size());
  for (int index = 0; index < count; ++index) {
    // Plain labels: a title is shown as it is, without mnemonics.
    GtkWidget* button = gtk_button_new_with_label(gtk_text(buttons[index]).c_str());
    gtk_widget_set_can_default(button, TRUE);
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog.get()), button, index);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), 0);
  // X11 has no application activation: bringing the application to the front is presenting
  // the dialog, kept above the always-on-top widget so that it is never hidden behind it.
  gtk_window_set_keep_above(GTK_WINDOW(dialog.get()), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);
  gtk_window_present(GTK_WINDOW(dialog.get()));
  const int response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
  return response >= 0 && response < count ? response : count - 1;
}

}  // namespace shell::gtk
