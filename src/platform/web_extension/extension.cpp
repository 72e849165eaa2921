// Runs inside WebKit's web process. Offers the bridge script a native function for page calls,
// only in the main frame of a document of the internal origin; carries each call to the program
// as a user message and turns the reply into the page's value.
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <bitset>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/page_road.h"

namespace road = velmor::platform::road;

namespace {

// This and the origin are set before the signal handlers that read them are connected.
WebKitWebExtension* extension = nullptr;
std::string internal_origin;
std::shared_ptr<road::Ring> ring;  // one per web process; none where memfd is unavailable
// A bit stays set from call_program until replied, so two calls under way never share a slot.
std::bitset<road::SLOTS> slots_in_use;
std::set<guint64> pages_with_ring;  // pages whose program side has been handed the ring

// Gives -1 when there is no ring or every slot is taken; the call is still sent, just without a
// slot.
int take_slot() {
    if (!ring) return -1;
    for (int i = 0; i < road::SLOTS; ++i)
        if (!slots_in_use[std::size_t(i)]) {
            slots_in_use.set(std::size_t(i));
            return i;
        }
    return -1;
}

void release_slot(int slot) {
    if (slot >= 0) slots_in_use.reset(std::size_t(slot));
}

// A fresh ArrayBuffer holding `size` bytes from `data`.
JSCValue* array_buffer(JSCContext* context, const void* data, gsize size) {
    // The typed array serves only to allocate the memory; the buffer has its own reference and
    // outlives the view.
    JSCValue* view = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    JSCValue* buffer = jsc_value_typed_array_get_buffer(view);
    gsize length = 0;
    // Skipped for an empty body, whose data pointer may be null.
    if (size) std::memcpy(jsc_value_typed_array_get_data(view, &length), data, size);
    g_object_unref(view);
    return buffer;
}

// The body of a call: JSON text, or the bytes of an ArrayBuffer or a typed array.
GVariant* body_value(JSCValue* body) {
    if (jsc_value_is_string(body)) {
        // The variant takes over the text, so it is not freed here.
        char* text = jsc_value_to_string(body);
        return g_variant_new_take_string(text);
    }
    gsize size = 0;
    const void* data = nullptr;
    if (jsc_value_is_array_buffer(body)) {
        data = jsc_value_array_buffer_get_data(body, &size);
    } else if (jsc_value_is_typed_array(body)) {
        gsize length = 0;
        // `length` counts elements, not bytes: four 64-bit floats give length 4 but size 32, and
        // the size is what has to be copied.
        data = jsc_value_typed_array_get_data(body, &length);
        size = jsc_value_typed_array_get_size(body);
    } else {
        // Null tells call_program that the body is of a type it cannot carry.
        return nullptr;
    }
    // The bytes are copied, so the page may change its buffer afterwards. An empty body gets a
    // valid pointer in place of a possible null.
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : "", size, 1);
}

// What must last from sending to the reply: a counted reference to the callback and the slot, or
// -1. call_program makes it and replied frees it.
struct Call {
    JSCValue* done;  // done(ok, value)
    int slot;
};

void finish(JSCValue* done, bool ok, JSCValue* value) {
    JSCValue* result = jsc_value_function_call(done, G_TYPE_BOOLEAN, gboolean(ok), JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

// Every outcome runs through to the end, so the slot is freed, the callback called and its
// reference dropped exactly once per sent message.
void replied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    JSCContext* context = jsc_value_get_context(call->done);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    JSCValue* value = nullptr;
    bool ok = false;
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uv)"))) {
        guint32 kind = 0;
        GVariant* inner = nullptr;
        // Unpacking "v" yields a new reference to the inner value, which is dropped at the end of
        // this block.
        g_variant_get(parameters, "(uv)", &kind, &inner);
        const auto k = road::Kind(kind);
        if ((k == road::Kind::json || k == road::Kind::error) && g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) {
            value = jsc_value_new_string(context, g_variant_get_string(inner, nullptr));
            ok = k == road::Kind::json;
        } else if (k == road::Kind::bytes && g_variant_is_of_type(inner, G_VARIANT_TYPE_BYTESTRING)) {
            gsize size = 0;
            const void* bytes = g_variant_get_fixed_array(inner, &size, 1);
            value = array_buffer(context, bytes, size);
            ok = true;
        } else if (k == road::Kind::in_slot && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT64) && call->slot >= 0 &&
                   g_variant_get_uint64(inner) <= road::SLOT_SIZE) {
            // The reply carries only the byte count; the data lies in the slot this call reserved.
            // The checks above keep the copy inside the slot, and a slot of 0 or more implies that
            // the ring exists.
            value = array_buffer(context, ring->slot(call->slot), gsize(g_variant_get_uint64(inner)));
            ok = true;
        }
        g_variant_unref(inner);
    }
    // Only after the copy out of the slot, since the next call may overwrite it, and before the
    // callback, which may itself start a call.
    release_slot(call->slot);
    // Reached without a value when sending failed or the kind and type of the answer do not match;
    // `ok` is then still false.
    if (!value)
        value = jsc_value_new_string(context, error ? error->message : "the program sent an answer of no known kind");
    finish(call->done, ok, value);
    g_object_unref(value);
    g_object_unref(call->done);
    if (reply) g_object_unref(reply);
    if (error) g_error_free(error);
}

// The native function: (command, headers as JSON text, body, done).
void call_program(JSCValue* command, JSCValue* headers, JSCValue* body, JSCValue* done, gpointer page_id) {
    // The page is looked up by id, so a page that has gone gives null and not a dangling pointer.
    WebKitWebPage* page = webkit_web_extension_get_page(extension, GPOINTER_TO_SIZE(page_id));
    // Without a callable `done` there is no way to report a failure, so the call is dropped.
    if (!page || !jsc_value_is_function(done)) return;
    GVariant* payload = body_value(body);
    if (!payload || !jsc_value_is_string(command) || !jsc_value_is_string(headers)) {
        // The new variant still has a floating reference; it has to be sunk before the unref can
        // free it.
        if (payload) g_variant_unref(g_variant_ref_sink(payload));
        JSCValue* text = jsc_value_new_string(jsc_value_get_context(done), "the IPC call is malformed");
        finish(done, false, text);
        g_object_unref(text);
        return;
    }
    char* name = jsc_value_to_string(command);
    char* header_text = jsc_value_to_string(headers);
    const int slot = take_slot();
    GVariant* parameters = road::encode_request(ring ? ring->id() : 0, name, header_text, payload, slot);
    g_free(name);
    g_free(header_text);

    // The program learns of the ring with the first call of each page.
    GUnixFDList* fds = nullptr;
    // The ring is tested first, so a page is recorded only when there is a ring to hand over;
    // `second` is true only on the page's first insertion.
    if (ring && pages_with_ring.insert(webkit_web_page_get_id(page)).second) {
        fds = g_unix_fd_list_new();
        // The list keeps a duplicate of the descriptor, so the ring's own stays open when the list
        // goes.
        g_unix_fd_list_append(fds, ring->fd(), nullptr);
    }
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(road::MESSAGE, parameters, fds);
    if (fds) g_object_unref(fds);
    // The extra reference keeps the page's callback alive until replied runs.
    webkit_web_page_send_message_to_view(page, message, nullptr, replied,
                                         new Call{JSC_VALUE(g_object_ref(done)), slot});
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const char* uri = webkit_frame_get_uri(frame);
    if (!webkit_frame_is_main_frame(frame) || !uri || !road::same_origin(uri, internal_origin)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    // The function carries the page's id, not its pointer, because script may hold on to it longer
    // than the page lives.
    JSCValue* function = jsc_value_new_function(
        context, nullptr, G_CALLBACK(call_program), GSIZE_TO_POINTER(gsize(webkit_web_page_get_id(page))), nullptr,
        G_TYPE_NONE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_context_set_value(context, road::NATIVE_GLOBAL, function);
    g_object_unref(function);
    g_object_unref(context);
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    // Forgets the id when the page is destroyed. The id is bound in advance, since the object can
    // no longer be asked in a weak notify.
    g_object_weak_ref(
        G_OBJECT(page), [](gpointer id, GObject*) { pages_with_ring.erase(GPOINTER_TO_SIZE(id)); },
        GSIZE_TO_POINTER(gsize(webkit_web_page_get_id(page))));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                               const GVariant* data) {
    auto* value = const_cast<GVariant*>(data);
    // Without an origin string no signal is connected, so no page gets the native function.
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return;
    extension = ext;
    internal_origin = g_variant_get_string(value, nullptr);
    ring = road::Ring::create();
    g_signal_connect(ext, "page-created", G_CALLBACK(page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                     nullptr);
}
