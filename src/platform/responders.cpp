#include "platform/responders.h"

#include <atomic>
#include <cstring>

#include "platform/scheme_reply.h"
#include "runtime/runtime.h"

namespace velmor::platform {

namespace {

// Answers one IPC call exactly once, from any thread; a call dropped unanswered is rejected, so
// that the page's promise and WebKit's request never stay open. Subclasses deliver the answer.
class OnceResponder : public Responder {
public:
    void json(nlohmann::ordered_json value) final {
        if (!answered_.exchange(true))
            deliver(false, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    void bytes(Bytes data) final {
        if (!answered_.exchange(true)) deliver_bytes(std::move(data));
    }
    void reject(std::string text) final {
        if (!answered_.exchange(true)) deliver(true, std::move(text));
    }

protected:
    // Subclasses call this from their destructor, while their own members still stand.
    void drop() { reject("the command ended without an answer"); }
    // JSON text, or the error text when `error`.
    virtual void deliver(bool error, std::string text) = 0;
    virtual void deliver_bytes(Bytes data) = 0;

private:
    std::atomic<bool> answered_{false};
};

class SchemeResponder final : public OnceResponder {
public:
    SchemeResponder(WebKitURISchemeRequest* request, std::string origin)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
    ~SchemeResponder() override { drop(); }

private:
    void deliver(bool error, std::string text) override {
        answer(error ? 400 : 200, error ? "text/plain; charset=utf-8" : "application/json", Bytes(text.begin(), text.end()));
    }
    void deliver_bytes(Bytes data) override { answer(200, "application/octet-stream", std::move(data)); }
    void answer(int status, const char* type, Bytes body) {
        runtime::on_main([request = request_, status, type = std::string(type), body = std::move(body),
                          origin = origin_]() mutable { finish(request, status, type, std::move(body), cors(origin)); });
    }

    WebKitURISchemeRequest* request_;
    std::string origin_;
};

class RoadResponder final : public OnceResponder {
public:
    RoadResponder(WebKitUserMessage* message, std::shared_ptr<road::Ring> ring, int slot)
        : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))), ring_(std::move(ring)), slot_(ring_ ? slot : -1) {}
    ~RoadResponder() override { drop(); }

private:
    void deliver(bool error, std::string text) override {
        reply(road::encode_answer(error ? road::Kind::error : road::Kind::json, road::text_value(text)));
    }
    void deliver_bytes(Bytes data) override {
        if (slot_ >= 0 && data.size() <= road::SLOT_SIZE) {
            // The slot is this call's alone until the reply arrives; copying here keeps it off the main thread.
            if (!data.empty()) std::memcpy(ring_->slot(slot_), data.data(), data.size());
            return reply(road::encode_answer(road::Kind::in_slot, g_variant_new_uint64(data.size())));
        }
        auto* boxed = new Bytes(std::move(data));
        GBytes* bytes = g_bytes_new_with_free_func(boxed->data(), boxed->size(),
                                                   [](gpointer p) { delete static_cast<Bytes*>(p); }, boxed);
        reply(road::encode_answer(road::Kind::bytes, g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE)));
        g_bytes_unref(bytes);
    }
    void reply(GVariant* answer) {
        g_variant_ref_sink(answer);
        runtime::on_main([message = message_, answer] {
            webkit_user_message_send_reply(message, webkit_user_message_new(road::MESSAGE, answer));
            g_variant_unref(answer);
            g_object_unref(message);
        });
    }

    WebKitUserMessage* message_;
    std::shared_ptr<road::Ring> ring_;  // mapped while this call may still fill its slot
    const int slot_;
};

}  // namespace

std::shared_ptr<Responder> scheme_responder(WebKitURISchemeRequest* request, std::string origin) {
    return std::make_shared<SchemeResponder>(request, std::move(origin));
}

std::shared_ptr<Responder> road_responder(WebKitUserMessage* message, std::shared_ptr<road::Ring> ring, int slot) {
    return std::make_shared<RoadResponder>(message, std::move(ring), slot);
}

}  // namespace velmor::platform
