// The fast road between the page and the program: the web process's extension hands the bridge a
// native function, sends each call to the program as a user message, and receives large raw
// answers through a shared ring of slots that its process maps once. WebKit's custom-scheme
// answers arrive in 8 KiB pieces, one IPC message each, which caps bulk reads far below the
// network; the scheme road stays as the fallback when the extension is not there.
//
// Shared by the program and the extension module: GLib only, no GTK or WebKit.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmor::platform::road {

// The user message of one call and of its reply.
inline constexpr const char* MESSAGE = "velmor-ipc";
// The global the extension defines for the bridge script, which takes it away before the page runs.
inline constexpr const char* NATIVE_GLOBAL = "__VELMOR_NATIVE__";

// A raw answer of up to one read batch (1 MiB and the end-flag byte) fits a slot.
inline constexpr std::size_t SLOT_SIZE = (1u << 20) + (1u << 16);
inline constexpr int SLOTS = 8;
inline constexpr std::size_t RING_SIZE = SLOT_SIZE * SLOTS;

using Bytes = std::vector<std::uint8_t>;

// True when `uri` is a document of `origin` ("scheme://host[:port]"), nothing else.
bool same_origin(std::string_view uri, std::string_view origin);

// Shared memory of RING_SIZE bytes. The extension creates it sealed against shrinking, so that
// the program can write into it without the web process pulling pages from under it.
class Ring {
public:
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // The extension's side: a new sealed ring with a random id, mapped for reading; null when
    // memfd is unavailable.
    static std::shared_ptr<Ring> create();
    // The program's side: maps a ring received from the web process for writing; null unless the
    // file has exactly RING_SIZE bytes and can neither shrink nor lose its seals. Takes `fd`.
    static std::shared_ptr<Ring> adopt(int fd, std::uint64_t id);

    int fd() const { return fd_; }
    // Names the ring in calls; unguessable, so that no other process can aim answers at it.
    std::uint64_t id() const { return id_; }
    std::uint8_t* slot(int index) const { return base_ + std::size_t(index) * SLOT_SIZE; }

private:
    Ring(int fd, std::uint8_t* base, std::uint64_t id) : fd_(fd), base_(base), id_(id) {}
    int fd_;
    std::uint8_t* base_;
    std::uint64_t id_;
};

// One call: "(tssvi)" = ring id (0: none), command, request headers as a JSON object text,
// body ("s" JSON text or "ay" raw bytes), the caller's free slot for a raw answer (-1: none).
struct Request {
    std::uint64_t ring = 0;
    std::string command;
    std::string headers;
    std::variant<std::string, Bytes> body;
    int slot = -1;
};
GVariant* encode_request(std::uint64_t ring, const char* command, const char* headers, GVariant* body, int slot);
std::optional<Request> decode_request(GVariant* parameters);

// One answer: "(uv)" with the kind and its value.
enum class Kind : std::uint32_t {
    json = 0,      // "s": the answer as JSON text
    error = 1,     // "s": the error text
    bytes = 2,     // "ay": raw bytes carried in the message
    in_slot = 3,   // "t": raw bytes of that length in the caller's slot
};
GVariant* encode_answer(Kind kind, GVariant* value);
// The text value of a json or error answer: made valid UTF-8, as GVariant strings must be.
GVariant* text_value(std::string_view text);

}  // namespace velmor::platform::road
