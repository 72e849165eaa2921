/*
 * Turns a user message into an Invocation and passes it to the router, with a responder that
 * replies to that same message. Rings are remembered by id between calls, since the descriptor
 * need not come again.
 */
#include "platform/road_service.h"

#include <gio/gunixfdlist.h>

#include <cstring>

#include "ascii.h"
#include "platform/ipc_scheme.h"
#include "platform/responders.h"

namespace velmor::platform {

gboolean RoadService::serve_road(WebKitUserMessage* message, IpcRouter& router, const std::string& label) {
    if (std::strcmp(webkit_user_message_get_name(message), road::MESSAGE) != 0) return FALSE;
    auto request = road::decode_request(webkit_user_message_get_parameters(message));
    if (request && request->ring) adopt_ring(message, request->ring);
    std::shared_ptr<road::Ring> ring;
    // A call with id 0 or an unknown ring still runs; its responder gets a null ring and carries
    // raw answers in the message.
    if (auto it = request ? rings_.find(request->ring) : rings_.end(); it != rings_.end()) ring = it->second;
    // Made before the malformed check, so that a bad call also gets a reply.
    auto responder = road_responder(message, ring, request ? request->slot : -1);
    if (!request) {
        responder->reject("the IPC call is malformed");
        return TRUE;
    }
    Invocation call;
    call.command = std::move(request->command);
    call.responder = responder;
    call.window_label = label;
    auto headers = parse_capped(request->headers);
    if (headers && headers->is_object())
        for (const auto& [name, value] : headers->items())
            if (value.is_string()) call.headers[ascii::lower(name)] = value.get<std::string>();
    if (auto* bytes = std::get_if<Bytes>(&request->body)) {
        call.payload = std::move(*bytes);
    } else {
        const auto& text = std::get<std::string>(request->body);
        set_json_payload(call, text);
    }
    router.route(std::move(call), true);
    return TRUE;
}

void RoadService::adopt_ring(WebKitUserMessage* message, std::uint64_t id) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    // A known id keeps its first mapping.
    if (!fds || g_unix_fd_list_get_length(fds) != 1 || rings_.contains(id)) return;
    // The list returns a duplicate descriptor, which adopt then owns or closes.
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    auto ring = fd < 0 ? nullptr : road::Ring::adopt(fd, id);
    if (!ring) return;
    rings_[id] = std::move(ring);
    ring_order_.push_back(id);
    // A fifth ring pushes out the oldest; calls that hold it keep it mapped.
    if (ring_order_.size() > 4) {
        rings_.erase(ring_order_.front());
        ring_order_.pop_front();
    }
}

}  // namespace velmor::platform
