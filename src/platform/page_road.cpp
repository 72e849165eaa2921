/*
 * Carries the wire format and the shared memory of the fast road. One side packs a call with
 * encode_request and the other unpacks it with decode_request; answers go back through
 * encode_answer. Ring objects wrap the same memory file in both processes, one mapping it for
 * reading and the other for writing, and each object unmaps and closes what it holds when its last
 * shared_ptr goes.
 */
#include "platform/page_road.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::platform::road {

bool same_origin(std::string_view uri, std::string_view origin) {
    if (origin.empty() || !uri.starts_with(origin)) return false;
    if (uri.size() == origin.size()) return true;
    const char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

Ring::~Ring() {
    munmap(base_, RING_SIZE);
    close(fd_);
}

std::shared_ptr<Ring> Ring::create() {
    std::uint64_t id = 0;
    // Zero is refused because a call uses id 0 to say that it has no ring.
    if (getrandom(&id, sizeof id, 0) != sizeof id || id == 0) return nullptr;
    const int fd = memfd_create("velmor-ipc", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    // The size must be set first: once F_SEAL_GROW is on, ftruncate could no longer extend the
    // empty file. F_SEAL_SEAL then freezes the set, so no write seal can be added that would stop
    // the other side from mapping the file for writing.
    if (ftruncate(fd, off_t(RING_SIZE)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd);
        return nullptr;
    }
    void* base = mmap(nullptr, RING_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    return std::shared_ptr<Ring>(new Ring(fd, static_cast<std::uint8_t*>(base), id));
}

std::shared_ptr<Ring> Ring::adopt(int fd, std::uint64_t id) {
    struct stat st {};
    // Seals are read before the size. A shrink seal seen here guarantees that the size measured
    // next cannot fall afterwards; touching a mapped page beyond the end of a file would raise
    // SIGBUS.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (id == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) != RING_SIZE || seals < 0 ||
        (seals & (F_SEAL_SHRINK | F_SEAL_SEAL)) != (F_SEAL_SHRINK | F_SEAL_SEAL)) {
        close(fd);
        return nullptr;
    }
    void* base = mmap(nullptr, RING_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    return std::shared_ptr<Ring>(new Ring(fd, static_cast<std::uint8_t*>(base), id));
}

GVariant* encode_request(std::uint64_t ring, const char* command, const char* headers, GVariant* body, int slot) {
    // The casts give the varargs the exact widths that "t" and "i" read. A floating body is
    // consumed by the new tuple, which is itself returned floating.
    return g_variant_new("(tssvi)", guint64(ring), command, headers, body, gint32(slot));
}

std::optional<Request> decode_request(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tssvi)"))) return std::nullopt;
    Request r;
    guint64 ring = 0;
    const char *command = nullptr, *headers = nullptr;
    GVariant* body = nullptr;
    gint32 slot = -1;
    // "&s" lends pointers into parameters, so both texts are copied below; "v" hands over a
    // reference to body, which must be released on every path.
    g_variant_get(parameters, "(t&s&svi)", &ring, &command, &headers, &body, &slot);
    r.ring = ring;
    r.command = command;
    r.headers = headers;
    // An index outside the ring becomes -1, no slot, so it never reaches Ring::slot: 7 is kept, 8
    // and -5 are not.
    r.slot = slot >= 0 && slot < SLOTS ? slot : -1;
    bool ok = true;
    if (g_variant_is_of_type(body, G_VARIANT_TYPE_STRING)) {
        r.body = std::string(g_variant_get_string(body, nullptr));
    } else if (g_variant_is_of_type(body, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(body, &size, 1));
        r.body = Bytes(data, data + size);
    } else {
        ok = false;
    }
    g_variant_unref(body);
    return ok ? std::optional(std::move(r)) : std::nullopt;
}

GVariant* encode_answer(Kind kind, GVariant* value) { return g_variant_new("(uv)", guint32(kind), value); }

GVariant* text_value(std::string_view text) {
    // The view need not end in a null byte, hence the explicit length. The repaired copy is handed
    // to the variant, which frees it.
    return g_variant_new_take_string(g_utf8_make_valid(text.data(), gssize(text.size())));
}

}  // namespace velmor::platform::road
