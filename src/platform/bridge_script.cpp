#include "platform/bridge_script.h"

#include "config.h"

namespace velmor::platform {

std::string bridge_script() {
    static const char* const body = R"JS(
  if (window.__VELMOR_IPC__) return;
  const post = window.fetch.bind(window);
  const callbacks = new Map();
  let next = 1;
  const bridge = {
    invoke(command, body, headers) {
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
    return std::string("(() => {\n  const ENDPOINT = '") + config::IPC_ORIGIN + "/';" + body + "})();\n";
}

}  // namespace velmor::platform
