#include "platform/page_services.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <filesystem>

#include "ascii.h"
#include "build_config.h"
#include "config.h"
#include "platform/assets.h"
#include "platform/bridge_script.h"
#include "platform/gtk_app.h"
#include "platform/page_link.h"
#include "platform/page_road.h"
#include "platform/serve.h"
#include "runtime/runtime.h"

namespace velmor::platform {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Finishes a scheme request on the main thread and drops the reference the caller held.
void finish(WebKitURISchemeRequest* request, int status, const std::string& type, Bytes body, Headers headers) {
    auto* boxed = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(boxed->data(), boxed->size(),
                                               [](gpointer p) { delete static_cast<Bytes*>(p); }, boxed);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(request);
}

Headers cors(const std::string& origin) { return {{"Access-Control-Allow-Origin", origin}}; }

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

// The scheme road: the answer finishes WebKit's request.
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

// The extension's road: the answer is the reply to the call's user message. A raw answer that
// fits goes into the caller's slot of its ring; the message then carries only its length.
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

Bytes read_body(WebKitURISchemeRequest* request) {
    Bytes out;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return out;
    std::uint8_t buffer[65536];
    gsize got = 0;
    while (g_input_stream_read_all(body, buffer, sizeof buffer, &got, nullptr, nullptr) && got > 0) {
        out.insert(out.end(), buffer, buffer + got);
        if (got < sizeof buffer) break;
    }
    g_object_unref(body);
    return out;
}

class Services {
public:
    explicit Services(GtkApp& app)
        : app_(app),
          link_([&app](const std::string& script) {
                    if (auto* w = app.main_window()) w->eval(script);
                },
                // Always later, never inline: messages sent meanwhile join the same batch.
                runtime::on_main),
          router_(app, link_, WindowControls{[this] { return start_dragging(); }, [this] { return toggle_maximize(); }},
                  [&app](Invocation& call) { return app.handlers().command && app.handlers().command(app, call); }) {}

    PageLink& link() { return link_; }

    // The internal origin: every request answered from the asset table.
    void serve_app(WebKitURISchemeRequest* request) {
        g_object_ref(request);
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        auto r = serve_asset(embedded_assets(), config::context(), uri_path(uri));
        std::string origin = config::INTERNAL_ORIGIN;
        if (auto* view = webkit_uri_scheme_request_get_web_view(request))
            if (const char* page = webkit_web_view_get_uri(view); page && !uri_origin(page).empty())
                origin = uri_origin(page);
        Headers headers = cors(origin);
        if (r.content_security_policy) headers.emplace_back("Content-Security-Policy", *r.content_security_policy);
        finish(request, r.status, r.content_type, std::move(r.body), std::move(headers));
    }

    // The IPC endpoint: one POST per call, the command name as the path.
    void serve_ipc(WebKitURISchemeRequest* request) {
        std::map<std::string, std::string> headers;
        if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
            SoupMessageHeadersIter it;
            const char *name, *value;
            soup_message_headers_iter_init(&it, h);
            while (soup_message_headers_iter_next(&it, &name, &value)) headers[ascii::lower(name)] = value;
        }
        auto header = [&headers](const char* name) {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        };
        const std::string origin = header("origin");
        const char* method_name = webkit_uri_scheme_request_get_http_method(request);
        const std::string method = method_name ? method_name : "GET";
        if (method == "OPTIONS") {
            Headers preflight = cors(origin);
            preflight.emplace_back("Access-Control-Allow-Methods", "POST");
            const auto asked = header("access-control-request-headers");
            preflight.emplace_back("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
            preflight.emplace_back("Access-Control-Max-Age", "600");
            g_object_ref(request);
            return finish(request, 204, "text/plain", {}, std::move(preflight));
        }

        const bool raw = header("content-type").starts_with("application/octet-stream");
        auto responder = std::make_shared<SchemeResponder>(request, origin);
        std::string path(uri_path(webkit_uri_scheme_request_get_uri(request)));
        path = path.substr(0, path.find_first_of("?#"));
        Invocation call;
        call.command = percent_decode_lossy(path.empty() ? path : path.substr(1));
        call.headers = std::move(headers);
        call.responder = responder;
        call.window_label = label_of(webkit_uri_scheme_request_get_web_view(request));
        if (method != "POST") return responder->reject("an IPC call is a POST request");

        Bytes body = read_body(request);
        if (raw) {
            call.payload = std::move(body);
        } else {
            set_json_payload(call, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        }
        router_.route(std::move(call), origin == config::INTERNAL_ORIGIN);
    }

    // The extension's road. It serves only the main frame of a document of the internal origin,
    // which stands for the scheme road's Origin check.
    gboolean serve_road(WebKitWebView* view, WebKitUserMessage* message) {
        if (std::strcmp(webkit_user_message_get_name(message), road::MESSAGE) != 0) return FALSE;
        auto request = road::decode_request(webkit_user_message_get_parameters(message));
        if (request && request->ring) adopt_ring(message, request->ring);
        std::shared_ptr<road::Ring> ring;
        if (auto it = request ? rings_.find(request->ring) : rings_.end(); it != rings_.end()) ring = it->second;
        auto responder = std::make_shared<RoadResponder>(message, ring, request ? request->slot : -1);
        if (!request) {
            responder->reject("the IPC call is malformed");
            return TRUE;
        }
        Invocation call;
        call.command = std::move(request->command);
        call.responder = responder;
        call.window_label = label_of(view);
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
        router_.route(std::move(call), true);
        return TRUE;
    }

private:
    std::string label_of(WebKitWebView* view) {
        auto* main = app_.main_window();
        return main && view == main->webview() ? main->label() : std::string();
    }

    // A JSON call's arguments: an object, or none at all.
    static void set_json_payload(Invocation& call, std::string_view body) {
        auto parsed = parse_call_body(body);
        if (parsed) call.payload = std::move(*parsed);
        else call.unreadable = parsed.error();
    }

    // A web process hands over its ring with its first call; the newest few are kept.
    void adopt_ring(WebKitUserMessage* message, std::uint64_t id) {
        GUnixFDList* fds = webkit_user_message_get_fd_list(message);
        if (!fds || g_unix_fd_list_get_length(fds) != 1 || rings_.contains(id)) return;
        const int fd = g_unix_fd_list_get(fds, 0, nullptr);
        auto ring = fd < 0 ? nullptr : road::Ring::adopt(fd, id);
        if (!ring) return;
        rings_[id] = std::move(ring);
        ring_order_.push_back(id);
        if (ring_order_.size() > 4) {
            rings_.erase(ring_order_.front());
            ring_order_.pop_front();
        }
    }

    Result<void> start_dragging() {
        auto* main = app_.main_window();
        if (!main) return error("the window is gone");
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(main->gtk_window()));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(main->gtk_window(), 1, x, y, GDK_CURRENT_TIME);
        return {};
    }

    Result<void> toggle_maximize() {
        auto* main = app_.main_window();
        if (!main) return error("the window is gone");
        GtkWindow* w = main->gtk_window();
        if (!gtk_window_get_resizable(w)) return {};
        gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
        return {};
    }

    GtkApp& app_;
    PageLink link_;
    IpcRouter router_;
    // Rings of the web processes by id (main thread); calls in flight keep theirs mapped.
    std::map<std::uint64_t, std::shared_ptr<road::Ring>> rings_;
    std::deque<std::uint64_t> ring_order_;
};

// The extension lives beside the program, in web-extensions/.
std::filesystem::path web_extensions_dir() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path() / "web-extensions";
}

}  // namespace

void install_page_services(GtkApp& app) {
    // Lives as long as the process: WebKit calls into it until the very end.
    static Services* services = new Services(app);

    app.add_web_context_hook([](WebKitWebContext* context) {
        webkit_web_context_register_uri_scheme(
            context, config::INTERNAL_SCHEME,
            [](WebKitURISchemeRequest* r, gpointer s) { static_cast<Services*>(s)->serve_app(r); }, services, nullptr);
        webkit_web_context_register_uri_scheme(
            context, config::IPC_SCHEME,
            [](WebKitURISchemeRequest* r, gpointer s) { static_cast<Services*>(s)->serve_ipc(r); }, services, nullptr);
        auto* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, config::INTERNAL_SCHEME);
        webkit_security_manager_register_uri_scheme_as_secure(security, config::IPC_SCHEME);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::IPC_SCHEME);
        g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                             const auto dir = web_extensions_dir();
                             if (dir.empty()) return;
                             webkit_web_context_set_web_extensions_directory(c, dir.c_str());
                             webkit_web_context_set_web_extensions_initialization_user_data(
                                 c, g_variant_new_string(config::INTERNAL_ORIGIN));
                         }),
                         nullptr);
    });

    app.add_webview_hook([](WebKitWebView* view) {
        const std::string source = bridge_script();
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
        webkit_user_script_unref(script);
        g_signal_connect(view, "user-message-received",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitUserMessage* m, gpointer) {
                             return services->serve_road(v, m);
                         }),
                         nullptr);
    });

    app.add_page_load_hook([] { services->link().page_started(); });
    app.set_channel_factory([](const nlohmann::json& argument) { return services->link().channel(argument); });
    // Events may come from any thread; the main window's label is fixed by its description.
    app.set_event_sink([&app](std::string_view label, std::string_view event, const nlohmann::json& payload) {
        const auto& windows = app.context().windows;
        if (!windows.empty() && windows.front().label == label) services->link().emit(event, payload);
    });

#if VELMOR_DEVELOPMENT
    install_development_hooks(app);
#endif
}

}  // namespace velmor::platform
