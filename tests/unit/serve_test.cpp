/*
 * Checks how a request path becomes a response, first against a small table built from plain
 * strings and then against the one compiled into the program. Table compresses its files and hands
 * out an AssetTable over its own members; serve_asset takes that table, a context and a path, and
 * the tests compare status, body, content type and policy with expected values. The last test
 * walks the page build on disk and requires the compiled table to match it in both directions,
 * computing the script hashes afresh from the files.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "config.h"
#include "platform/serve.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using platform::AssetTable;
using platform::Bytes;
using platform::StoredAsset;

// The size variable goes in as the buffer's capacity and comes back as the compressed length, so
// the final resize cuts the string to the real brotli stream.
std::string compress(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

// A small asset table built in memory: paths and their plain contents ("!" marks stored bytes
// that are not brotli).
class Table {
public:
    // The members refer to one another: hash_views_ looks into hashes_, and pages_ points into
    // letter_hashes_, whose view looks into letter_hash_. A copied or moved object would keep
    // pointing at the old one, so a Table has to stay where it was built; fixture() returns a
    // temporary, which C++17 constructs directly in the caller's variable.
    Table(std::vector<std::pair<std::string, std::string>> files, std::vector<std::string> hashes = {})
        : hashes_(std::move(hashes)) {
        // Entries reach AssetTable in ascending byte order of path, whatever order a test lists
        // them in.
        std::sort(files.begin(), files.end());
        for (auto& [path, data] : files) {
            paths_.push_back(path);
            stored_.push_back(data == "!" ? std::string("\xff\xff\xff") : compress(data));
        }
        // Runs after the loop above because paths_ and stored_ must have stopped growing: a
        // reallocation would move their strings and strand any view taken earlier.
        for (std::size_t i = 0; i < paths_.size(); ++i) entries_.push_back({paths_[i], stored_[i]});
        for (const auto& h : hashes_) hash_views_.push_back(h);
        letter_hashes_.push_back(letter_hash_);
        // A null pointer with count 0 means the page adds no hashes of its own; the letter page
        // adds one.
        pages_.push_back({"/index.html", nullptr, 0});
        pages_.push_back({"/letter.html", letter_hashes_.data(), 1});
    }
    // Callers keep the Table in a local variable while they use the result, since the hash views
    // passed on point into its strings.
    AssetTable table() const { return AssetTable(entries_, hash_views_, pages_); }

private:
    std::vector<std::string> hashes_, paths_, stored_;
    std::vector<std::string_view> hash_views_;
    std::vector<StoredAsset> entries_;
    std::string letter_hash_ = "'sha256-letter'";
    std::vector<std::string_view> letter_hashes_;
    std::vector<platform::PageHashes> pages_;
};

const std::string INDEX = "<!doctype html><title>index</title>";
// The explicit length keeps the zero bytes: built from a bare literal, the string would end at the
// first \0. Here 4 letters and 4 escapes make 8; ICO needs 4 for the same reason.
const std::string WOFF2 = std::string("wOF2\0\1\0\0", 8) + "font";
const std::string PNG = "\x89PNG\r\n\x1a\n" + std::string("png");
const std::string ICO = std::string("\0\0\1\0", 4) + "ico";

// Several files exist for one lookup rule each: /guide/index.html for a folder request,
// /broken.css for stored bytes that fail to decompress, and the two non-ASCII names for
// percent-decoding. The name \xef\xbf\xbd is U+FFFD, which an undecodable byte such as %FF turns
// into.
Table fixture() {
    return Table({{"/index.html", INDEX},
                  {"/letter.html", "<!doctype html><title>letter</title>"},
                  {"/fonts/onest-latin.woff2", WOFF2},
                  {"/fonts/OFL.txt", "licence"},
                  {"/assets/app-0123.js", "console.log(1)"},
                  {"/manifest.webmanifest", "{\"name\":\"Velmor\"}"},
                  {"/icon.png", PNG},
                  {"/favicon.ico", ICO},
                  {"/metadata.json", "{}"},
                  {"/guide/index.html", "<!doctype html>guide"},
                  {"/broken.css", "!"},
                  {"/\xc3\x96.txt", "o umlaut"},
                  {"/\xef\xbf\xbd.txt", "replacement"}},
                 {"'sha256-A'", "'sha256-B'"});
}

TEST(Serve, PathsContentAndTypes) {
    const auto files = fixture();
    const auto table = files.table();
    const auto ctx = config::build_context();
    struct Case {
        std::string path, body, type;
    };
    // Lookup tries more than the literal path: /letter finds /letter.html and /guide finds
    // /guide/index.html. One trailing slash is dropped, so a path ending in two misses and gets
    // the index, as other unknown paths do. Names match case-sensitively, but the extension that
    // picks the type does not: /x.CSS serves the index body as text/css. An extension without a
    // known type, such as .webmanifest, comes out as text/html.
    const std::vector<Case> cases = {
        {"/", INDEX, "text/html"},
        {"", INDEX, "text/html"},
        {"/index.html", INDEX, "text/html"},
        {"/fonts/onest-latin.woff2", WOFF2, "application/font-woff"},
        {"/fonts/onest-latin.woff2/", WOFF2, "application/font-woff"},
        {"/fonts/onest-latin.woff2//", INDEX, "text/html"},
        {"/letter", "<!doctype html><title>letter</title>", "text/html"},
        {"/guide", "<!doctype html>guide", "text/html"},
        {"/fonts/OFL%2Etxt", "licence", "text/plain"},
        {"/fonts/OFL.txt?v=1#top", "licence", "text/plain"},
        {"/%C3%96.txt", "o umlaut", "text/plain"},
        {"/%FF.txt", "replacement", "text/plain"},
        {"/Index.html", INDEX, "text/html"},
        {"/x.CSS", INDEX, "text/css"},
        {"/x.Mjs", INDEX, "text/javascript"},
        {"/projects/7/conversations", INDEX, "text/html"},
        {"/assets/app-0123.js", "console.log(1)", "text/javascript"},
        {"/metadata.json", "{}", "application/json"},
        {"/manifest.webmanifest", "{\"name\":\"Velmor\"}", "text/html"},
        {"/icon.png", PNG, "image/png"},
        {"/favicon.ico", ICO, "image/vnd.microsoft.icon"},
        {"/broken.css", INDEX, "text/css"},
    };
    for (const auto& c : cases) {
        auto r = platform::serve_asset(table, ctx, c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(text(r.body), c.body) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        // The policy depends on the asset served and not on the content type: /x.CSS is answered
        // as text/css yet carries one, because its body is the index document.
        EXPECT_EQ(r.content_security_policy.has_value(), c.body.starts_with("<!doctype")) << c.path;
    }
}

TEST(Serve, PolicyOfHtmlDocuments) {
    const auto files = fixture();
    const auto ctx = config::build_context();
    // This path falls back to the index, which has no hashes of its own, so script-src ends after
    // the two shared by the whole table.
    auto r = platform::serve_asset(files.table(), ctx, "/x.CSS");
    // Directives come out in alphabetical order. The API origin is taken from the configuration,
    // so the expectation holds for whichever origin the build uses.
    const std::string expected =
        "base-uri 'self'; connect-src 'self' data: blob: ipc: http://ipc.localhost https://ipc.localhost; "
        "default-src 'self'; font-src 'self' data:; form-action 'none'; frame-ancestors 'none'; "
        "frame-src 'self' blob:; img-src 'self' data: blob: " + config::api_origin() + "; media-src 'self' data: blob: " +
        config::api_origin() + "; object-src 'none'; script-src 'self' 'sha256-A' 'sha256-B'; "
        "style-src 'self' 'unsafe-inline'; worker-src 'self' blob:";
    EXPECT_EQ(r.content_security_policy, expected);

    // A document's own entries follow the script hashes.
    auto letter = platform::serve_asset(files.table(), ctx, "/letter");
    EXPECT_NE(letter.content_security_policy->find("script-src 'self' 'sha256-A' 'sha256-B' 'sha256-letter';"),
              std::string::npos);
}

TEST(Serve, ScriptNoncePlaceholders) {
    const std::string doc = "<script nonce=\"{{velmor-script-nonce}}\" src=/a.js></script>"
                            "<script nonce=\"{{velmor-script-nonce}}\" src=/b.js></script>"
                            "<style nonce=\"{{velmor-style-nonce}}\"></style>";
    Table files({{"/index.html", doc}}, {"'sha256-A'"});
    // A fixed generator makes the body predictable. Both script tags must receive the same value
    // that the policy announces, or the browser would refuse the scripts.
    auto r = platform::serve_asset(files.table(), config::build_context(), "/", [] { return std::string("4242"); });
    EXPECT_EQ(text(r.body), "<script nonce=\"4242\" src=/a.js></script><script nonce=\"4242\" src=/b.js></script>"
                            "<style nonce=\"{{velmor-style-nonce}}\"></style>");
    EXPECT_NE(r.content_security_policy->find("script-src 'self' 'nonce-4242' 'sha256-A';"), std::string::npos);
    // The style placeholder stays as it is and style-src gets no nonce: browsers ignore
    // 'unsafe-inline' once a nonce is present in the same directive.
    EXPECT_NE(r.content_security_policy->find("style-src 'self' 'unsafe-inline';"), std::string::npos);

    // An exempt script-src goes out exactly as configured.
    EXPECT_EQ(platform::content_security_policy({{"script-src", "'self'"}}, {"script-src"}, {"'sha256-A'"}, "1"),
              "script-src 'self'");
}

TEST(Serve, WithoutIndexTheRequestFails) {
    // The index is present but cannot be decompressed, so the fallback itself fails.
    // /letter.html// loses one slash, still matches nothing and ends at the same broken index.
    Table files({{"/letter.html", "letter"}, {"/index.html", "!"}}, {});
    for (const char* path : {"/", "/nothing", "/letter.html//"}) {
        auto r = platform::serve_asset(files.table(), config::build_context(), path);
        EXPECT_EQ(r.status, 500) << path;
        EXPECT_FALSE(text(r.body).empty());
    }
}

TEST(Serve, PercentDecodingAndUris) {
    // %20 and %2f decode, the hex digits in either case, while %zz and the cut-off %4 are not
    // valid escapes and stay literal.
    EXPECT_EQ(platform::percent_decode_lossy("/a%20b%2fc%zz%4"), "/a b/c%zz%4");
    // The cut sequence E2 82 becomes a single replacement character, as its two bytes are a valid
    // beginning. In the surrogate below, A0 may not follow ED, so each of the three bytes is
    // replaced separately.
    EXPECT_EQ(platform::percent_decode_lossy("%E2%82%AC%E2%82"), "\xe2\x82\xac\xef\xbf\xbd");  // truncated sequence
    EXPECT_EQ(platform::percent_decode_lossy("%ED%A0%80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
    EXPECT_EQ(platform::percent_decode_lossy("%F0%9F%98%80"), "\xf0\x9f\x98\x80");
    // The query and fragment stay in the result; serve_asset drops them later, as the
    // /fonts/OFL.txt?v=1#top case shows. A URI without a path gives an empty string, which is
    // served like "/".
    EXPECT_EQ(platform::uri_path("app://localhost/a/b?q#f"), "/a/b?q#f");
    EXPECT_EQ(platform::uri_path("app://localhost"), "");
    // The origin has its scheme in lower case, drops user information and keeps an explicit port.
    EXPECT_EQ(platform::uri_origin("APP://localhost/index.html"), "app://localhost");
    EXPECT_EQ(platform::uri_origin("http://user@127.0.0.1:8080/x"), "http://127.0.0.1:8080");
}

std::string sha256_source(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    // A 32-byte digest encodes to 44 characters, and EVP_EncodeBlock adds a terminating zero, so
    // 45 bytes are used and the buffer can be read as a C string.
    unsigned char b64[64];
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// The table compiled into the program holds exactly the page build's files.
TEST(EmbeddedAssets, EqualThePageBuild) {
    namespace fs = std::filesystem;
    // The page build must have run first: iterating over a missing folder throws.
    const fs::path dist = fs::path(VELMOR_BINARY_DIR) / "web-dist";
    const auto& table = platform::embedded_assets();
    std::set<std::string> on_disk, in_table, js_hashes;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        // Forward slashes and a leading "/" give the same form as the table's keys.
        const std::string path = "/" + fs::relative(e.path(), dist).generic_string();
        const std::string data = test::read_file(e.path());
        on_disk.insert(path);
        auto served = table.get(path);
        // Stops the test here on a miss, since the next line dereferences the result.
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(text(*served), data) << path;
        if (path.ends_with(".js")) js_hashes.insert(sha256_source(data));
    }
    // The loop above shows that each file on disk is in the table; collecting the table's paths
    // also catches entries whose file no longer exists.
    table.iterate([&](std::string_view path, std::string_view) { in_table.insert(std::string(path)); });
    EXPECT_EQ(in_table, on_disk);
    EXPECT_TRUE(on_disk.count("/index.html"));
    // Without this, a build that produced no scripts would let the hash comparison below pass on
    // two empty lists.
    EXPECT_FALSE(js_hashes.empty());

    const std::vector<std::string> expected(js_hashes.begin(), js_hashes.end());  // ascending byte order
    // The set removes duplicates, so two scripts with identical content must contribute one hash
    // to the table as well.
    EXPECT_EQ(table.policy_hashes("/index.html"), expected);
    EXPECT_EQ(table.get("index.html"), table.get("/index.html"));
}

}  // namespace
}  // namespace velmor
