#pragma once
// The webview of one window: page scripts, page calls, evaluation and document commits.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "shell/detail/backend.h"

namespace shell::gtk {

class PageView {
 public:
  PageView(detail::BackendHost& host, detail::WindowId window, const detail::PageSetup& page,
           bool transparent);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  void load(const std::string& url);
  // Runs at once once the first page has committed; before that it waits, in order.
  void eval(const std::string& script);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                         gpointer self);
  void run_script(const std::string& script);

  detail::BackendHost& host_;
  detail::WindowId window_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  bool committed_ = false;
  // The address of the document that was committed last. Page calls are judged by it, never
  // by the view's active URI, which already names the next page while a navigation is
  // provisional and the old document can still post. Same-document navigations keep the
  // origin, which is what the page permissions look at.
  std::string page_url_;
  std::vector<std::string> waiting_scripts_;
};

}  // namespace shell::gtk
