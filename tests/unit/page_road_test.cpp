/*
 * Tests the road between a web page's process and the program: which documents count as the
 * origin's own, the shared memory ring, and the GVariant form of requests and answer texts. A ring
 * is created on one side and adopted on the other from a file descriptor and an id, after which
 * both see the same slots. A request names its ring and a slot beside the command, headers and
 * body, and decoding turns an unusable slot number into -1.
 */
#include "platform/page_road.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace road = velmor::platform::road;

TEST(PageRoad, OnlyDocumentsOfTheOriginItself) {
    const struct {
        const char* uri;
        bool same;
    } cases[] = {
        {"app://localhost", true},
        {"app://localhost/", true},
        {"app://localhost/inbox?x=1", true},
        {"app://localhost?x", true},
        {"app://localhost#top", true},
        {"app://localhost.evil/", false},
        {"app://localhost:8080/", false},
        {"app://localhos/", false},
        {"https://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    // A plain prefix test would accept localhost.evil and localhost:8080. After the origin the
    // address must end or go on with a slash, a question mark or a hash sign.
    for (const auto& c : cases) EXPECT_EQ(road::same_origin(c.uri, "app://localhost"), c.same) << c.uri;
    // Each address starts with an empty text, so an empty origin has to be refused on its own
    // account.
    EXPECT_FALSE(road::same_origin("app://localhost/", ""));
}

namespace {

// A memfd of `size` bytes with `seals` applied.
int memfd(std::size_t size, int seals) {
    // Without MFD_ALLOW_SEALING the kernel refuses later seals. The size is set before them,
    // because the shrink and grow seals would block ftruncate.
    const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
    if (seals) {
        EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
}

}  // namespace

TEST(PageRoad, TheProgramMapsOnlyASealedRingOfTheRightSize) {
    // Fixes the size in both directions, and F_SEAL_SEAL closes the set of seals to further
    // changes.
    constexpr int sealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    // A web process that could shrink the file would make the program's writes fault.
    EXPECT_EQ(road::Ring::adopt(memfd(road::RING_SIZE, 0), 1), nullptr);
    EXPECT_EQ(road::Ring::adopt(memfd(road::RING_SIZE, F_SEAL_SHRINK), 1), nullptr);  // seals may still go
    EXPECT_EQ(road::Ring::adopt(memfd(road::RING_SIZE - 1, sealed), 1), nullptr);
    // The file is fine here and the id is at fault: 0 is refused, and the next test checks that a
    // created ring doesn't have it.
    EXPECT_EQ(road::Ring::adopt(memfd(road::RING_SIZE, sealed), 0), nullptr);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[1]);
    EXPECT_EQ(road::Ring::adopt(pipe_fds[0], 1), nullptr);
    EXPECT_NE(road::Ring::adopt(memfd(road::RING_SIZE, sealed), 1), nullptr);
}

TEST(PageRoad, WhatTheProgramWritesInASlotTheExtensionReads) {
    auto created = road::Ring::create();
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created->id(), 0u);
    EXPECT_NE(road::Ring::create()->id(), created->id());
    // The second ring gets its own descriptor to the same memory, so a byte written through one
    // can be read through the other.
    auto adopted = road::Ring::adopt(dup(created->fd()), created->id());
    ASSERT_NE(adopted, nullptr);
    const int last = road::SLOTS - 1;
    adopted->slot(last)[0] = 0x5a;
    adopted->slot(last)[road::SLOT_SIZE - 1] = 0xa5;
    EXPECT_EQ(created->slot(last)[0], 0x5a);
    EXPECT_EQ(created->slot(last)[road::SLOT_SIZE - 1], 0xa5);
    // This is the end of the neighbouring slot. It still holds the zero of a fresh file, so the
    // writes stayed within the last slot.
    EXPECT_EQ(created->slot(last - 1)[road::SLOT_SIZE - 1], 0);
}

TEST(PageRoad, RequestsDecodeWithTheirBodyKindAndOnlyAUsableSlot) {
    const std::uint8_t raw[] = {0, 1, 255};
    struct Case {
        GVariant* body;
        int slot;
        int expected_slot;
    };
    const Case cases[] = {
        {g_variant_new_string("{\"a\":1}"), 3, 3},
        {g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, raw, sizeof raw, 1), road::SLOTS - 1, road::SLOTS - 1},
        {g_variant_new_string(""), road::SLOTS, -1},
        {g_variant_new_string(""), -7, -1},
    };
    for (const auto& c : cases) {
        // GLib hands out new variants with a floating reference. Sinking it makes the test the
        // owner, which the unref below gives back.
        GVariant* request = g_variant_ref_sink(road::encode_request(9, "http_read", "{\"x-id\":\"7\"}", c.body, c.slot));
        auto decoded = road::decode_request(request);
        // Released before the checks, so the decoded request must hold its own copies of the
        // texts.
        g_variant_unref(request);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->ring, 9u);
        EXPECT_EQ(decoded->command, "http_read");
        EXPECT_EQ(decoded->headers, "{\"x-id\":\"7\"}");
        // Usable slots run from 0 to SLOTS - 1. SLOTS itself and -7 both become -1, yet the
        // request still decodes.
        EXPECT_EQ(decoded->slot, c.expected_slot);
    }
    GVariant* bytes = g_variant_ref_sink(road::encode_request(
        0, "c", "{}", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, raw, sizeof raw, 1), -1));
    EXPECT_EQ(std::get<road::Bytes>(road::decode_request(bytes)->body), road::Bytes(raw, raw + sizeof raw));
    g_variant_unref(bytes);

    // Anything else is not a call.
    GVariant* wrong[] = {
        g_variant_new("(tssvi)", guint64(0), "c", "{}", g_variant_new_int32(5), gint32(-1)),
        g_variant_new("(ssvi)", "c", "{}", g_variant_new_string(""), gint32(-1)),
        g_variant_new_string("c"),
    };
    // In turn: a body that is a number, a tuple without the ring, and a bare string.
    for (GVariant* v : wrong) {
        g_variant_ref_sink(v);
        EXPECT_FALSE(road::decode_request(v));
        g_variant_unref(v);
    }
    EXPECT_FALSE(road::decode_request(nullptr));
}

TEST(PageRoad, AnswerTextsAreAlwaysValidStrings) {
    // The length 8 covers the whole text: caf, the two bytes of é, a space, the stray byte ff and
    // the exclamation mark. GVariant strings must be UTF-8, so the stray byte is replaced by
    // U+FFFD, written ef bf bd below, and the valid é stays as it is.
    GVariant* v = g_variant_ref_sink(road::text_value(std::string_view("caf\xc3\xa9 \xff!", 8)));
    EXPECT_TRUE(g_utf8_validate(g_variant_get_string(v, nullptr), -1, nullptr));
    EXPECT_STREQ(g_variant_get_string(v, nullptr), "caf\xc3\xa9 \xef\xbf\xbd!");
    g_variant_unref(v);
}
