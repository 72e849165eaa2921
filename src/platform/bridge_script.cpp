/*
 * Puts together the text of a script that gives the page one object for calling the program and
 * for receiving its messages. A call goes through the native function when there is one and
 * otherwise through a POST.
 */
#include "platform/bridge_script.h"

#include "config.h"
#include "platform/page_road.h"

namespace velmor::platform {

std::string bridge_script() {
    // On the native road a string answer is parsed as JSON and other values pass through
    // unchanged. In deliver, an id with no callback is skipped, and a callback's exception is
    // thrown again in a microtask so that the rest of the batch still arrives.
    static const char* const body = R"JS(
  if (window.__VELMOR_IPC__) return;
  const post = window.fetch.bind(window);
  // The web process's fast road, when it offers one; taken away before the page runs.
  const native = window[NATIVE];
  delete window[NATIVE];
  // The extension's answers arrive outside the page's event loop; each settles in a task of its
  // own, so that promise reactions run in the order the answers came, as fetch answers do.
  const later = window.setTimeout.bind(window);
  const inTask = (fn) => later(fn, 0);
  const callbacks = new Map();
  let next = 1;
  const bridge = {
    // Which road the calls take: 'extension', or 'scheme' where the extension is missing.
    transport: typeof native === 'function' ? 'extension' : 'scheme',
    invoke(command, body, headers) {
      if (typeof native === 'function')
        return new Promise((resolve, reject) =>
          native(command, JSON.stringify(headers), body, (ok, value) =>
            inTask(() => (ok ? resolve(typeof value === 'string' ? JSON.parse(value) : value) : reject(value))),
          ),
        );
      return post(ENDPOINT + encodeURIComponent(command), { method: 'POST', body, headers }).then(async (response) => {
        if (!response.ok) throw await response.text();
        const type = response.headers.get('content-type') || '';
        return type.startsWith('application/json') ? response.json() : response.arrayBuffer();
      });
    },
    register(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregister(id) {
      callbacks.delete(id);
    },
    deliver(batch) {
      for (const [id, data] of batch) {
        const fn = callbacks.get(id);
        if (!fn) continue;
        try {
          fn(data);
        } catch (e) {
          queueMicrotask(() => {
            throw e;
          });
        }
      }
    },
  };
  Object.defineProperty(window, '__VELMOR_IPC__', { value: Object.freeze(bridge) });
)JS";
    // The wrapping function gives the body's early return something to return from and keeps its
    // constants out of the page's globals. Both values go between single quotes unescaped, so they
    // must contain no quote, backslash or line break.
    return std::string("(() => {\n  const ENDPOINT = '") + config::IPC_ORIGIN + "/';\n  const NATIVE = '" +
           road::NATIVE_GLOBAL + "';" + body + "})();\n";
}

}  // namespace velmor::platform
