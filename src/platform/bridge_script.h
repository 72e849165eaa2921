// The bridge object injected into the page's top frame before the page runs.
#pragma once

#include <string>

namespace velmor::platform {

// `window.__VELMOR_IPC__`:
//   invoke(command, body, headers) -> Promise: POSTs body (text or bytes) to the IPC endpoint;
//     resolves with the parsed JSON answer or an ArrayBuffer of raw bytes, rejects with the
//     error text.
//   register(fn) -> id, unregister(id): callbacks that native messages are addressed to.
//   deliver([[id, data], ...]): called by the program with a batch of messages.
std::string bridge_script();

}  // namespace velmor::platform
