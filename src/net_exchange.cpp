#include "net_exchange.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cctype>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "ascii.h"
#include "runtime/waitable.h"

namespace velmor::net {

namespace {

// A transfer pauses while this much of its response body waits unread, and goes on once the
// reader has taken half of it.
constexpr std::size_t kQueueLimit = 1 << 20;
constexpr std::size_t kResumeBelow = kQueueLimit / 2;
// Arriving bytes are handed to the reader in pieces of up to this size, or sooner when the
// connection has nothing more for now: fewer, larger hand-overs between the threads.
constexpr std::size_t kPiece = 256 << 10;
// Pieces the reader has emptied go back for the next bytes, as many as a full queue holds: the
// curl thread, which bounds a fast transfer, then writes into warm memory, not fresh pages.
constexpr std::size_t kSpare = kQueueLimit / kPiece;

// Appends raw bytes to a piece.
void append(Bytes& out, const void* data, std::size_t len) {
    if (out.capacity() < kPiece) out.reserve(std::max(kPiece, len));
    auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + len);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
}

// Decodes a gzip body (several members in a row are one body, as gzip defines).
class Inflater {
public:
    Inflater() { inflateInit2(&z_, 16 + MAX_WBITS); }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes `data` into `out` until `out` holds `cap` bytes. Answers how much of `data` it used:
    // all of it unless `out` filled up first (the decoder may then hold more output even when all
    // was used: call again). The error text of corrupt data.
    Result<std::size_t> feed(const char* data, std::size_t len, Bytes& out, std::size_t cap) {
        if (len > 0) started_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = static_cast<uInt>(len);
        if (out.capacity() < cap) out.reserve(cap);
        while (out.size() < cap) {
            if (at_end_) {
                if (z_.avail_in == 0) break;
                inflateReset(&z_);
                at_end_ = false;
            }
            const auto at = out.size();
            out.resize(cap);
            z_.next_out = out.data() + at;
            z_.avail_out = static_cast<uInt>(cap - at);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            out.resize(cap - z_.avail_out);
            if (rc == Z_STREAM_END) {
                at_end_ = true;
                continue;
            }
            if (rc == Z_BUF_ERROR) break;  // needs more input
            if (rc != Z_OK) return velmor::error(z_.msg ? z_.msg : "invalid gzip data");
            if (z_.avail_in == 0 && z_.avail_out != 0) break;
        }
        return len - z_.avail_in;
    }
    // An empty body, or one that ended with a whole gzip member.
    bool complete() const { return !started_ || at_end_; }

private:
    z_stream z_{};
    bool started_ = false;
    bool at_end_ = false;
};

Error curl_error(CURLcode rc, const char* detail) {
    std::string text = curl_easy_strerror(rc);
    if (detail && *detail && text != detail) return Error(std::move(text), Error(detail));
    return Error(std::move(text));
}

}  // namespace

// Work handed to the curl thread. Outlives the client so that late hand-overs are dropped safely.
struct Inbox {
    std::mutex lock;
    std::vector<std::function<void(ExchangeClient::Core&)>> items;
    CURLM* multi = nullptr;
    bool closed = false;

    // False once the client has shut down.
    bool post(std::function<void(ExchangeClient::Core&)> fn) {
        std::lock_guard g(lock);
        if (closed) return false;
        items.push_back(std::move(fn));
        curl_multi_wakeup(multi);
        return true;
    }
};

struct Transfer : runtime::Waitable {
    // Fixed before the transfer starts.
    std::string method;
    std::string url;
    Headers headers;
    RequestBody body;
    std::optional<std::string> proxy;
    bool ask_gzip = false;
    std::shared_ptr<Inbox> inbox;

    // The curl thread's alone.
    CURL* easy = nullptr;
    curl_slist* list = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::size_t text_offset = 0;
    Bytes current;
    std::size_t current_offset = 0;
    bool send_paused = false;
    bool head_seen = false;
    unsigned pending_status = 0;
    Headers pending;
    std::unique_ptr<Inflater> inflater;
    std::size_t inflated = 0;  // of the bytes curl hands again after a pause, those already decoded
    Bytes incoming;  // arrived, not yet handed to the reader

    // Under the lock.
    bool head_done = false;
    unsigned status = 0;
    Headers head;
    std::optional<Error> failure;
    std::deque<Bytes> chunks;
    std::atomic<std::size_t> queued{0};  // written under the lock, read by the curl thread without
    std::vector<Bytes> spare;            // emptied pieces, kept for the next bytes
    bool ended = false;
    std::optional<std::string> body_error;
    bool recv_paused = false;
    bool resume_asked = false;
};

struct Body::Owner {
    explicit Owner(std::shared_ptr<Transfer> t) : transfer(std::move(t)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner();
    std::shared_ptr<Transfer> transfer;
};

struct ExchangeClient::Core {
    ClientSettings settings;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::vector<X509*> authorities;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;
    std::thread thread;

    ~Core() {
        {
            std::lock_guard g(inbox->lock);
            inbox->closed = true;
            if (multi) curl_multi_wakeup(multi);
        }
        if (thread.joinable()) thread.join();
        inbox->items.clear();  // handed over too late: they hold transfers, which hold the inbox
        if (multi) curl_multi_cleanup(multi);
        if (share) curl_share_cleanup(share);
        for (X509* x : authorities) X509_free(x);
    }

    void run() {
        for (;;) {
            std::vector<std::function<void(Core&)>> items;
            {
                std::lock_guard g(inbox->lock);
                if (inbox->closed) break;
                items.swap(inbox->items);
            }
            for (auto& f : items) f(*this);
            int still = 0;
            curl_multi_perform(multi, &still);
            for (auto& [easy, t] : running) publish(*t);  // what arrived in this round
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left))
                if (m->msg == CURLMSG_DONE) finish(m->easy_handle, m->data.result);
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        while (!running.empty()) {
            auto t = running.begin()->second;
            t->update([&] {
                if (!t->head_done)
                    t->failure = Error("the HTTP client has shut down");
                else if (!t->ended && !t->body_error)
                    t->body_error = "the HTTP client has shut down";
            });
            release(*t);
        }
    }

    void start(const std::shared_ptr<Transfer>& t) {
        CURL* e = curl_easy_init();
        if (!e) {
            t->update([&] { t->failure = Error("error sending request for url (" + t->url + ")", Error("out of memory")); });
            return;
        }
        t->easy = e;
        auto ms = [](auto d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SHARE, share);
        curl_easy_setopt(e, CURLOPT_USERAGENT, settings.user_agent.c_str());
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms(settings.connect_timeout));
        curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(settings.pool_idle_timeout.count()));
        // Keep-alive on every new connection (libcurl here has no option for the probe count).
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Core::on_socket);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(e, CURLOPT_TCP_NODELAY, settings.tcp_nodelay ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Core::on_ssl_ctx);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
        // The system's roots from their hashed directory alone, where libcurl knows one: it is
        // read only for the certificates a chain needs, while the bundle file beside it (the same
        // roots) would be parsed whole for every new connection, tens of milliseconds each time.
        if (curl_version_info(CURLVERSION_NOW)->capath) curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_PROXY, t->proxy ? t->proxy->c_str() : "");
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Core::on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Core::on_write);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

        // Method and body. A posted, put or patched request without a body says Content-Length 0.
        const auto& m = t->method;
        if (m == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            bool upload = t->body.kind != RequestBody::Kind::none || m == "POST" || m == "PUT" || m == "PATCH";
            if (upload) {
                curl_off_t size = 0;
                if (t->body.kind == RequestBody::Kind::text) size = static_cast<curl_off_t>(t->body.text.size());
                if (t->body.kind == RequestBody::Kind::stream)
                    size = t->body.length ? static_cast<curl_off_t>(*t->body.length) : -1;
                curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
                curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, size);
                curl_easy_setopt(e, CURLOPT_READFUNCTION, &Core::on_read);
                curl_easy_setopt(e, CURLOPT_READDATA, t.get());
            }
            if (upload || m != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        }

        // Headers: the caller's, gzip asked for, and none of curl's own Expect.
        for (const auto& [name, value] : t->headers) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            t->list = curl_slist_append(t->list, line.c_str());
        }
        if (t->ask_gzip) t->list = curl_slist_append(t->list, "accept-encoding: gzip");
        t->list = curl_slist_append(t->list, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->list);

        running.emplace(e, t);
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            t->update([&] { t->failure = Error("error sending request for url (" + t->url + ")"); });
            release(*t);
        }
    }

    void finish(CURL* e, CURLcode rc) {
        auto it = running.find(e);
        if (it == running.end()) return;
        auto t = it->second;
        publish(*t);
        t->update([&] {
            if (!t->head_done) {
                t->failure = Error("error sending request for url (" + t->url + ")", curl_error(rc, t->errbuf));
            } else if (t->body_error) {
                // kept: the decoder's error, which made curl stop
            } else if (rc != CURLE_OK) {
                t->body_error = describe(Error("error reading a body from connection", curl_error(rc, t->errbuf)));
            } else if (t->inflater && !t->inflater->complete()) {
                t->body_error = describe(Error("error decoding response body", Error("unexpected end of file")));
            } else {
                t->ended = true;
            }
        });
        curl_multi_remove_handle(multi, e);
        release(*t);
    }

    // Leaves the transfer: the connection is closed or, over HTTP/2, the stream reset.
    void abandon(Transfer& t) {
        if (!t.easy) return;
        curl_multi_remove_handle(multi, t.easy);
        release(t);
    }

    void release(Transfer& t) {
        CURL* e = t.easy;
        t.easy = nullptr;
        t.body.stream.reset();  // a writer waiting for room learns that the body is not taken
        curl_easy_cleanup(e);
        curl_slist_free_all(t.list);
        t.list = nullptr;
        running.erase(e);  // may drop the last reference: the caller holds its own
    }

    void apply_pause(Transfer& t) {
        if (!t.easy) return;
        bool recv = t.inspect([&] { return t.recv_paused; });
        curl_easy_pause(t.easy, (recv ? CURLPAUSE_RECV : 0) | (t.send_paused ? CURLPAUSE_SEND : 0));
    }

    void resume_receiving(Transfer& t) {
        t.update([&] {
            t.recv_paused = false;
            t.resume_asked = false;
        });
        apply_pause(t);
    }

    void resume_sending(Transfer& t) {
        if (!t.send_paused) return;
        t.send_paused = false;
        apply_pause(t);
    }

    static int on_socket(void* data, curl_socket_t fd, curlsocktype) {
        keep_alive(fd, static_cast<Core*>(data)->settings);
        return CURL_SOCKOPT_OK;
    }

    static CURLcode on_ssl_ctx(CURL*, void* ctx, void* data) {
        auto* core = static_cast<Core*>(data);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ctx));
        for (X509* x : core->authorities) X509_STORE_add_cert(store, x);
        return CURLE_OK;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* p) {
        auto* t = static_cast<Transfer*>(p);
        std::size_t len = size * n;
        if (t->head_seen) return len;  // trailers
        std::string_view line(data, len);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

        if (line.starts_with("HTTP/")) {
            auto space = line.find(' ');
            t->pending_status = 0;
            if (space != std::string_view::npos && line.size() >= space + 4)
                for (char c : line.substr(space + 1, 3)) t->pending_status = t->pending_status * 10 + (c - '0');
            t->pending.clear();
        } else if (line.empty()) {
            // The end of a head. Informational heads (100 Continue, 103) are not the response.
            if (t->pending_status >= 100 && t->pending_status < 200 && t->pending_status != 101) {
                t->pending.clear();
                return len;
            }
            t->head_seen = true;
            std::vector<std::string_view> codings;
            for (const auto& [name, value] : t->pending)
                if (name == "content-encoding") codings.push_back(trim(value));
            bool gzip = t->ask_gzip && codings.size() == 1 && ascii::lower(codings.front()) == "gzip";
            if (gzip) {
                std::erase_if(t->pending, [](const auto& h) {
                    return h.first == "content-encoding" || h.first == "content-length";
                });
            }
            if (gzip) t->inflater = std::make_unique<Inflater>();
            t->update([&] {
                t->status = t->pending_status;
                t->head = std::move(t->pending);
                t->head_done = true;
            });
        } else if ((line.front() == ' ' || line.front() == '\t') && !t->pending.empty()) {
            auto& value = t->pending.back().second;  // an obsolete folded line continues the value
            value += ' ';
            value += trim(line);
        } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            t->pending.emplace_back(ascii::lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
        }
        return len;
    }

    // Bytes of the body, on the curl thread. They gather in `incoming` and reach the reader in
    // pieces; the transfer pauses while a megabyte waits unread.
    static std::size_t on_write(char* data, std::size_t size, std::size_t n, void* p) {
        auto* t = static_cast<Transfer*>(p);
        std::size_t len = size * n;
        if (t->queued.load() + t->incoming.size() >= kQueueLimit) {
            publish(*t);
            bool full = t->update([&] { return t->recv_paused = t->queued.load() >= kQueueLimit; });
            if (full) return CURL_WRITEFUNC_PAUSE;
        }
        if (t->inflater) return inflate(*t, data, len);
        if (t->incoming.size() + len > kPiece) publish(*t);  // a piece stays within its room
        append(t->incoming, data, len);
        if (t->incoming.size() >= kPiece) publish(*t);
        return len;
    }

    // The body cannot be decoded: what was decoded goes to the reader, then the error.
    static std::size_t fail(Transfer& t, const std::string& why) {
        publish(t);
        t.update([&] { t.body_error = describe(Error("error decoding response body", Error(why))); });
        return 0;  // stops the transfer
    }

    // A gzip body is decoded a piece at a time, no further than the queue's room: a few kilobytes
    // may expand a thousandfold. Once the queue is full the transfer pauses, remembering how much
    // of these bytes it decoded; curl hands the same bytes again when it goes on.
    static std::size_t inflate(Transfer& t, const char* data, std::size_t len) {
        std::size_t used = std::exchange(t.inflated, 0);
        if (used > len) {  // handed again in smaller bytes than before
            t.inflated = used - len;
            return len;
        }
        for (;;) {
            auto fed = t.inflater->feed(data + used, len - used, t.incoming, kPiece);
            if (!fed) return fail(t, fed.error());
            used += *fed;
            if (t.incoming.size() < kPiece) return used == len ? len : fail(t, "invalid gzip data");
            publish(t);
            if (t.update([&] { return t.recv_paused = t.queued.load() >= kQueueLimit; })) {
                t.inflated = used;
                return CURL_WRITEFUNC_PAUSE;
            }
        }
    }

    // Hands the gathered bytes to the reader.
    static void publish(Transfer& t) {
        if (t.incoming.empty()) return;
        t.update([&] {
            t.queued += t.incoming.size();
            t.chunks.push_back(std::move(t.incoming));
            t.incoming = Bytes();
            if (!t.spare.empty()) {
                t.incoming = std::move(t.spare.back());
                t.spare.pop_back();
            }
        });
    }

    static std::size_t on_read(char* buf, std::size_t size, std::size_t n, void* p) {
        auto* t = static_cast<Transfer*>(p);
        std::size_t room = size * n;
        if (t->body.kind == RequestBody::Kind::text) {
            std::size_t k = std::min(room, t->body.text.size() - t->text_offset);
            std::memcpy(buf, t->body.text.data() + t->text_offset, k);
            t->text_offset += k;
            return k;
        }
        if (t->body.kind != RequestBody::Kind::stream || !t->body.stream) return 0;
        while (t->current_offset == t->current.size()) {
            if (auto next = t->body.stream->try_receive()) {
                t->current = std::move(*next);
                t->current_offset = 0;
                continue;
            }
            if (t->body.stream->finished()) return 0;
            // Nothing queued yet: pause, and go on when the next chunk or the end arrives.
            t->send_paused = true;
            t->body.stream->when_ready([inbox = t->inbox, self = t->weak_from_this()] {
                inbox->post([self](Core& core) {
                    if (auto t = self.lock()) core.resume_sending(static_cast<Transfer&>(*t));
                });
            });
            return CURL_READFUNC_PAUSE;
        }
        std::size_t k = std::min(room, t->current.size() - t->current_offset);
        std::memcpy(buf, t->current.data() + t->current_offset, k);
        t->current_offset += k;
        if (t->current_offset == t->current.size()) {
            t->current.clear();
            t->current.shrink_to_fit();
            t->current_offset = 0;
        }
        return k;
    }
};

Body::Owner::~Owner() {
    transfer->inbox->post([t = transfer](ExchangeClient::Core& core) { core.abandon(*t); });
}

Taken Body::take(Bytes& out, std::size_t limit) {
    if (!owner_) return Taken{true, std::nullopt};
    auto& t = *owner_->transfer;
    std::vector<Bytes> pieces;
    std::size_t total = 0;
    bool resume = false;
    Taken taken = t.update([&] {
        while (!t.chunks.empty() && out.size() + total < limit) {
            auto& front = t.chunks.front();
            if (const std::size_t room = limit - out.size() - total; front.size() > room) {
                // The batch ends at the limit; the rest of the piece waits for the next read.
                pieces.emplace_back(front.begin(), front.begin() + std::ptrdiff_t(room));
                front.erase(front.begin(), front.begin() + std::ptrdiff_t(room));
                total += room;
                break;
            }
            total += front.size();
            pieces.push_back(std::move(front));
            t.chunks.pop_front();
        }
        t.queued -= total;
        if (t.recv_paused && !t.resume_asked && t.queued <= kResumeBelow) resume = t.resume_asked = true;
        if (!t.chunks.empty()) return Taken{};
        return Taken{t.ended, t.body_error};
    });
    if (resume) t.inbox->post([p = owner_->transfer](ExchangeClient::Core& core) { core.resume_receiving(*p); });
    if (pieces.empty()) return taken;

    // Copied outside the lock; the emptied pieces go back to the transfer for the next bytes.
    out.reserve(out.size() + total + 1);
    for (auto& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
        piece.clear();
    }
    t.update([&] {
        for (auto& piece : pieces)
            if (t.spare.size() < kSpare) t.spare.push_back(std::move(piece));
    });
    return taken;
}

runtime::Task<void> Body::ready(const runtime::CancellationToken& token) {
    if (!owner_) co_return;
    auto t = owner_->transfer;
    token.wake_with(t);
    // Named, not written in the co_await: GCC 12 destroys such a temporary twice.
    std::function<bool()> ready = [p = t.get(), token] {
        return !p->chunks.empty() || p->body_error || p->ended || token.fired();
    };
    co_await t->until(std::move(ready));
}

Result<std::shared_ptr<ExchangeClient>> ExchangeClient::create(const ClientSettings& settings) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto core = std::make_shared<Core>();
    core->settings = settings;
    for (const auto& pem : settings.authorities) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        std::size_t before = core->authorities.size();
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) core->authorities.push_back(x);
        BIO_free(bio);
        if (core->authorities.size() == before) return error("a trusted certificate authority cannot be read");
    }
    core->multi = curl_multi_init();
    core->share = curl_share_init();
    if (!core->multi || !core->share) return error("the HTTP client cannot be built");
    curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_multi_setopt(core->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    core->inbox->multi = core->multi;
    core->thread = std::thread([c = core.get()] { c->run(); });
    return std::shared_ptr<ExchangeClient>(new ExchangeClient(std::move(core)));
}

ExchangeClient::~ExchangeClient() = default;

const ClientSettings& ExchangeClient::settings() const { return core_->settings; }

namespace {

// One request, redirects not followed. The request's streamed body goes to the transfer.
runtime::Task<Result<Response>> exchange(std::shared_ptr<ExchangeClient::Core> core, Request& request) {
    auto t = std::make_shared<Transfer>();
    t->method = request.method;
    t->url = std::string(request.url.buffer());
    t->headers = request.headers;
    t->ask_gzip = !request.identity_encoding && !has_header(request.headers, "accept-encoding") &&
                  !has_header(request.headers, "range");
    if (request.identity_encoding) {
        std::erase_if(t->headers, [](const auto& h) { return h.first == "accept-encoding"; });
        t->headers.emplace_back("accept-encoding", "identity");
    }
    t->inbox = core->inbox;
    t->body.kind = request.body.kind;
    t->body.text = request.body.text;
    t->body.length = request.body.length;
    t->body.stream = std::move(request.body.stream);
    if (const auto& lookup = core->settings.proxy) t->proxy = co_await runtime::blocking([&] { return lookup(t->url); });

    Body body(std::make_shared<Body::Owner>(t));
    if (!core->inbox->post([t](ExchangeClient::Core& c) { c.start(t); }))
        co_return error(describe(Error("error sending request for url (" + t->url + ")", Error("the HTTP client has shut down"))));
    co_await t->until([p = t.get()] { return p->head_done || p->failure.has_value(); });

    auto [status, headers, failure] = t->inspect([&] { return std::tuple(t->status, t->head, t->failure); });
    if (failure) co_return error(describe(*failure));
    co_return Response{static_cast<std::uint16_t>(status), std::move(headers), request.url, std::move(body)};
}

// The URL a response redirects to, when it is a redirect that can be followed.
std::optional<urls::url> redirect_target(const Request& request, const Response& response) {
    auto s = response.status;
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return std::nullopt;
    for (const auto& [name, value] : response.headers)
        if (name == "location") return resolve_reference(request.url, value);
    return std::nullopt;
}

}  // namespace

runtime::Task<Result<Response>> ExchangeClient::send(Request request) {
    auto core = core_;
    std::vector<urls::url> chain{request.url};
    for (;;) {
        auto response = co_await exchange(core, request);
        if (!response) co_return response;
        auto next = redirect_target(request, *response);
        if (!next) co_return response;

        auto status = response->status;
        const auto& m = request.method;
        bool to_get = (status == 303 && m != "HEAD") || ((status == 301 || status == 302) && m == "POST");
        // A streamed body cannot be sent again: such a redirect is answered as it is.
        if (request.body.kind == RequestBody::Kind::stream && !to_get) co_return response;
        if (auto stop = redirect_policy({status, *next, chain}, core->settings.allowed_origins))
            co_return error(describe(
                Error("error following redirect for url (" + std::string(request.url.buffer()) + ")", Error(*stop))));
        if (to_get) {
            request.method = "GET";
            request.body = RequestBody{};
            std::erase_if(request.headers, [](const auto& h) {
                return h.first == "content-type" || h.first == "content-length" || h.first == "content-encoding" ||
                       h.first == "content-language" || h.first == "content-location" ||
                       h.first == "transfer-encoding";
            });
        }
        chain.push_back(*next);
        request.url = *next;
    }
}

}  // namespace velmor::net
