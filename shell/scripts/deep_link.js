// The deep-link service's namespace: window.__SHELL__.deepLink.
(function () {
  "use strict";
  const shell = window.__SHELL__;
  if (!shell) return;

  function call(name, args) {
    return shell.invoke("plugin:deep-link|" + name, args);
  }

  Object.defineProperty(shell, "deepLink", {
    value: Object.freeze({
      getCurrent: function () {
        return call("get_current");
      },
      isRegistered: function (scheme) {
        return call("is_registered", { protocol: scheme });
      },
      register: function (scheme) {
        return call("register", { protocol: scheme });
      },
      unregister: function (scheme) {
        return call("unregister", { protocol: scheme });
      },
      // The handler receives the list of URLs of each later request to open links.
      onOpenUrl: function (handler) {
        return shell.event.listen("deep-link://new-url", function (event) {
          handler(event.payload);
        });
      },
    }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
