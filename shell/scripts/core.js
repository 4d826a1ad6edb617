// The shell's page interface: window.__SHELL__. Runs at document start in the top frame, before
// any script of the page, so every built-in it relies on is captured here, before the page can
// replace it. The invocation key lives in this closure and in the texts of its calls, which
// reach the shell's channel by DOM events on the top window, out of reach of other origins.
(function () {
  "use strict";

  const KEY = __SHELL_INVOKE_KEY__;

  const reflectApply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const hasOwn = Object.hasOwn;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const promiseThen = Promise.prototype.then;
  const fromCharCode = String.fromCharCode;
  const encodeBase64 = window.btoa;
  const Uint8ArrayCtor = Uint8Array;
  const ArrayBufferCtor = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const MapCtor = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const mapValues = Map.prototype.values;
  const mapClear = Map.prototype.clear;
  const arrayFrom = Array.from;
  const queueTask = window.queueMicrotask;

  const CustomEventCtor = CustomEvent;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const addEventListener = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;

  function bytesToBase64(bytes) {
    let binary = "";
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      binary += reflectApply(fromCharCode, null, arrayFrom(bytes.subarray(i, i + chunk)));
    }
    return reflectApply(encodeBase64, window, [binary]);
  }

  function rawBytes(args) {
    if (args instanceof Uint8ArrayCtor) return args;
    if (args instanceof ArrayBufferCtor) return new Uint8ArrayCtor(args);
    if (isView(args)) return new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  // The message is assembled from serialised pieces, so no object that page code could observe
  // (a toJSON hook, a prototype getter) ever holds the key.
  function message(command, args) {
    const head = '{"key":' + stringify(KEY) + ',"cmd":' + stringify(command);
    const bytes = rawBytes(args);
    if (bytes !== null) return head + ',"bytes":' + stringify(bytesToBase64(bytes)) + "}";
    const payload = stringify(args === undefined ? {} : args);
    return head + ',"payload":' + (payload === undefined ? "null" : payload) + "}";
  }

  function settle(replyText, resolve, reject) {
    let reply;
    try {
      reply = parse(replyText);
    } catch (error) {
      reject("malformed reply from the shell");
      return;
    }
    if (reply !== null && typeof reply === "object" && hasOwn(reply, "err")) {
      reject(reply.err);
    } else if (reply !== null && typeof reply === "object" && hasOwn(reply, "ok")) {
      resolve(reply.ok);
    } else {
      reject("malformed reply from the shell");
    }
  }

  // The shell's channel is in a world of its own: a "shell:call" event on the window carries
  // "<id> <message>" to it, a "shell:reply" event "<id> <reply text>" back. Its script may
  // start before or after this one, so calls wait until it has said "shell:ready" (it says so
  // when it starts, and again when asked with "shell:hello"). Registered before any page
  // script runs, these listeners are the window's first. A page script that forges these
  // events can only lose or fake the answers to its own page's calls.
  const waiting = new MapCtor();
  const queued = new MapCtor();
  let channelReady = false;
  let nextCallId = 1;

  function send(detail) {
    const init = { __proto__: null, detail: detail, bubbles: false, cancelable: false,
                   composed: false };
    reflectApply(dispatchEvent, window, [new CustomEventCtor("shell:call", init)]);
  }

  reflectApply(addEventListener, window, ["shell:ready", function () {
    if (channelReady) return;
    channelReady = true;
    const details = arrayFrom(reflectApply(mapValues, queued, []));
    reflectApply(mapClear, queued, []);
    for (let i = 0; i < details.length; i++) send(details[i]);
  }, true]);

  reflectApply(addEventListener, window, ["shell:reply", function (event) {
    const detail = reflectApply(detailOf, event, []);
    if (typeof detail !== "string") return;
    const space = reflectApply(indexOf, detail, [" "]);
    const id = reflectApply(slice, detail, [0, space]);
    const settleReply = reflectApply(mapGet, waiting, [id]);
    if (settleReply === undefined) return;
    reflectApply(mapDelete, waiting, [id]);
    settleReply(reflectApply(slice, detail, [space + 1]));
  }, true]);

  reflectApply(dispatchEvent, window, [new CustomEventCtor("shell:hello")]);

  function post(text) {
    return new PromiseCtor(function (resolve) {
      const id = "" + nextCallId++;
      reflectApply(mapSet, waiting, [id, resolve]);
      if (channelReady) {
        send(id + " " + text);
      } else {
        reflectApply(mapSet, queued, [id, id + " " + text]);
      }
    });
  }

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof command !== "string") {
        reject("the command must be a string");
        return;
      }
      let text;
      try {
        text = message(command, args);
      } catch (error) {
        reject(String(error));
        return;
      }
      reflectApply(promiseThen, post(text), [
        function (replyText) {
          settle(replyText, resolve, reject);
        },
      ]);
    });
  }

  // Listeners by event name; each keeps the id the shell gave it once `listen` has answered.
  // A handler registered before the answer already receives the events of its name.
  const listeners = new MapCtor();
  let nextLocalId = 1;

  function listenersOf(name) {
    let byId = reflectApply(mapGet, listeners, [name]);
    if (byId === undefined) {
      byId = new MapCtor();
      reflectApply(mapSet, listeners, [name, byId]);
    }
    return byId;
  }

  function listen(name, handler) {
    if (typeof handler !== "function") {
      return PromiseCtor.reject("the handler must be a function");
    }
    const localId = nextLocalId++;
    const byId = listenersOf(name);
    reflectApply(mapSet, byId, [localId, handler]);
    const registered = invoke("plugin:event|listen", { event: name });
    return reflectApply(promiseThen, registered, [
      function (eventId) {
        return function unlisten() {
          reflectApply(mapDelete, byId, [localId]);
          return invoke("plugin:event|unlisten", { event: name, eventId: eventId });
        };
      },
      function (error) {
        reflectApply(mapDelete, byId, [localId]);
        throw error;
      },
    ]);
  }

  // Called by the shell with a JSON text {"event": name, "payload": value}.
  function deliverEvent(text) {
    const event = parse(text);
    const byId = reflectApply(mapGet, listeners, [event.event]);
    if (byId === undefined) return;
    const handlers = arrayFrom(reflectApply(mapValues, byId, []));
    for (let i = 0; i < handlers.length; i++) {
      try {
        handlers[i]({ event: event.event, payload: event.payload });
      } catch (error) {
        // One failing handler must not keep the others from their event; report it apart.
        reflectApply(queueTask, window, [
          function () {
            throw error;
          },
        ]);
      }
    }
  }

  function commands(module, names) {
    const namespace = {};
    for (const method in names) {
      const command = "plugin:" + module + "|" + names[method];
      namespace[method] = function (args) {
        return invoke(command, args);
      };
    }
    return freeze(namespace);
  }

  const api = {};
  function attach(name, value) {
    defineProperty(api, name, { value: value, writable: false, configurable: false, enumerable: true });
  }

  attach("invoke", invoke);
  attach("__event", deliverEvent);
  attach(
    "event",
    freeze({
      listen: listen,
      emit: function (name, payload) {
        return invoke("plugin:event|emit", { event: name, payload: payload });
      },
      emit_to: function (target, name, payload) {
        return invoke("plugin:event|emit_to", { target: target, event: name, payload: payload });
      },
    })
  );
  attach(
    "window",
    commands("window", {
      startDragging: "start_dragging",
      toggleMaximize: "internal_toggle_maximize",
      activityName: "activity_name",
      availableMonitors: "available_monitors",
      currentMonitor: "current_monitor",
      cursorPosition: "cursor_position",
      getAllWindows: "get_all_windows",
      innerPosition: "inner_position",
      innerSize: "inner_size",
      isAlwaysOnTop: "is_always_on_top",
      isClosable: "is_closable",
      isDecorated: "is_decorated",
      isEnabled: "is_enabled",
      isFocused: "is_focused",
      isFullscreen: "is_fullscreen",
      isMaximizable: "is_maximizable",
      isMaximized: "is_maximized",
      isMinimizable: "is_minimizable",
      isMinimized: "is_minimized",
      isResizable: "is_resizable",
      isVisible: "is_visible",
      monitorFromPoint: "monitor_from_point",
      outerPosition: "outer_position",
      outerSize: "outer_size",
      primaryMonitor: "primary_monitor",
      scaleFactor: "scale_factor",
      sceneIdentifier: "scene_identifier",
      theme: "theme",
      title: "title",
    })
  );
  attach(
    "app",
    commands("app", {
      name: "name",
      version: "version",
      identifier: "identifier",
      bundleType: "bundle_type",
      shellVersion: "velmo_version",
      supportsMultipleWindows: "supports_multiple_windows",
    })
  );

  defineProperty(window, "__SHELL__", {
    value: api,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
