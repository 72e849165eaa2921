/*
 * Tests the updater in two layers. The first calls its parts directly: settings, manifest,
 * signature, and the unpacking and swapping of a program's folder, with archives and keys built on
 * the spot. The second sends the page's update_check and update_install commands through
 * dispatch_command to a local HTTPS server, whose answers each test writes to a routes file
 * beforehand. Both layers judge safety the same way: a snapshot of the folder's parent before and
 * after must be equal when an update is refused, and the version written into each file tells
 * which program is installed.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "commands.h"
#include "config.h"
#include "peers/peers.h"
#include "platform/main_loop.h"
#include "support/shell.h"
#include "updater.h"
#include "updates.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater::Bytes;
using Json = nlohmann::json;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string base64(const Bytes& in) {
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes give 4 * ((32 + 2) /
    // 3) = 44, and 64 bytes give 88. EVP_EncodeBlock also writes a closing NUL, which falls on the
    // string's own terminator.
    std::string out(4 * ((in.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// An Ed25519 key pair made for the test.
struct Key {
    // Owned by this struct and freed in the destructor, so a Key is passed by reference or
    // pointer, never copied.
    EVP_PKEY* pkey = nullptr;
    Key() {
        // Left null, pkey tells EVP_PKEY_keygen to allocate the key itself.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &pkey);
        EVP_PKEY_CTX_free(ctx);
    }
    ~Key() { EVP_PKEY_free(pkey); }
    Bytes pub() const {
        // A raw Ed25519 public key is 32 bytes, the length the updater's settings insist on.
        Bytes out(32);
        std::size_t len = out.size();
        EVP_PKEY_get_raw_public_key(pkey, out.data(), &len);
        return out;
    }
    Bytes sign(const Bytes& data) const {
        Bytes sig(64);
        std::size_t len = sig.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 hashes internally, so the digest argument has to be null, and the data must go
        // through the one-shot EVP_DigestSign; there is no update step for it.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
        EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size());
        EVP_MD_CTX_free(ctx);
        return sig;
    }
};

// One tar entry, as hostile as a test needs it.
struct Entry {
    std::string name;
    mode_t type = AE_IFREG;
    mode_t perm = 0644;
    std::string data;
    std::string symlink, hardlink;
    la_int64_t declared = -1;  // a size in the header other than the data's
};

// The archive, gzip-compressed unless `gzip` is false (the reader takes plain tar too).
Bytes tar_gz(const std::vector<Entry>& entries, bool gzip = true) {
    archive* a = archive_write_new();
    if (gzip) archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // libarchive writes into this fixed 64 MiB buffer and reports the bytes used, to which the
    // result is cut at the end. An archive for a test has to fit in it.
    Bytes out(64 << 20);
    std::size_t used = 0;
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.perm);
        if (!e.symlink.empty()) archive_entry_set_symlink(entry, e.symlink.c_str());
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
        // A character device needs a device number; 1, 3 is the null device on Linux. Only the
        // header is written, so no privileges are needed.
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        // A declared size wins, even when it contradicts the data. Otherwise a regular file gets
        // its data's size, and links, folders, devices and fifos get 0, since no data follows
        // their headers.
        archive_entry_set_size(entry, e.declared >= 0                               ? e.declared
                                      : e.type == AE_IFREG && e.hardlink.empty() ? la_int64_t(e.data.size())
                                                                                 : 0);
        archive_write_header(a, entry);
        if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// The smallest archive that installs: an executable "velmor" and its extension folder. The version
// goes into both files, so that ProgramFolder::is() notices a folder mixed from two versions.
std::vector<Entry> program(std::string_view version) {
    return {{"velmor", AE_IFREG, 0755, "program " + std::string(version)},
            {"web-extensions/", AE_IFDIR, 0755},
            {"web-extensions/libext.so", AE_IFREG, 0644, "extension " + std::string(version)}};
}

// Every path under a folder with its type, mode and content: equal snapshots, equal folders.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st{};
        // lstat does not follow links, so a symlink left behind would show up as itself and not as
        // its target.
        lstat(e.path().c_str(), &st);
        // The number holds the type and the permissions together. A regular file with mode 0755 is
        // octal 100755, so "velmor" maps to "33261 program 0.1.0".
        std::string what = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) what += " " + test::read_file(e.path());
        // Paths are kept relative to the root, so only the content of the tree counts.
        out[fs::relative(e.path(), root).string()] = what;
    }
    return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes the result comparable with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// A program's folder (the old program) inside a temporary parent.
struct ProgramFolder {
    // The updater works beside the program's folder as well as in it, so the tests look at this
    // parent to find leftovers.
    test::TempDir parent;
    fs::path folder = parent / "app";
    ProgramFolder() {
        fs::create_directories(folder / "web-extensions");
        test::write_file(folder / "velmor", "program 0.1.0");
        fs::permissions(folder / "velmor", fs::perms(0755));
        test::write_file(folder / "web-extensions" / "libext.so", "extension 0.1.0");
    }
    bool is(std::string_view version) const {
        return test::read_file(folder / "velmor") == "program " + std::string(version) &&
               test::read_file(folder / "web-extensions" / "libext.so") == "extension " + std::string(version);
    }
};

// ---- the updater's parts --------------------------------------------------------------------------

TEST(UpdaterSettings, KeyAndEndpoints) {
    // Any 32 bytes pass here, since reading the settings checks the form of the key and not
    // whether it belongs to a signer.
    const std::string key = base64(Bytes(32, 7));
    struct Case {
        const char* name;
        Json settings;
        const char* error;  // null: accepted
    };
    const std::vector<Case> cases = {
        {"a good key", {{"pubkey", key}, {"endpoints", {"https://u.example/m"}}}, nullptr},
        {"a 31-byte key", {{"pubkey", base64(Bytes(31, 7))}, {"endpoints", {"https://u.example/m"}}},
         "the update key is not the base64 of a 32-byte Ed25519 key"},
        {"a key that is no base64", {{"pubkey", "not*base64"}, {"endpoints", {"https://u.example/m"}}},
         "the update key is not the base64 of a 32-byte Ed25519 key"},
        {"an http endpoint", {{"pubkey", key}, {"endpoints", {"http://u.example/m"}}},
         "the update endpoint is not an https URL: http://u.example/m"},
        {"[\"\"]", {{"pubkey", key}, {"endpoints", {""}}},
         "the update endpoint is not a URL: relative URL without a base"},
        {"an endpoint that is no text", {{"pubkey", key}, {"endpoints", {5}}}, "an update endpoint is not a text"},
    };
    for (const auto& c : cases) {
        auto s = updater::read_settings(c.settings);
        if (!c.error) {
            ASSERT_TRUE(s) << c.name << ": " << s.error();
            EXPECT_EQ(s->pubkey, Bytes(32, 7));
            continue;
        }
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error(), c.error) << c.name;
    }
    // [""] still counts as configured: the check then answers the build's error.
    EXPECT_TRUE(updates::configured(Json{{"updater", {{"pubkey", key}, {"endpoints", {""}}}}}));
}

TEST(UpdaterManifest, ReadAndCompared) {
    const auto running = *config::SemVer::parse("0.1.0");
    const std::string sig = base64(Bytes(64, 1));
    // Starts from a valid manifest and applies the changes, so each case differs from a good one
    // in a single field.
    auto manifest = [&](Json changes) {
        Json m = {{"version", "0.2.0"}, {"notes", "Fixes"}, {"url", "https://u.example/a.tar.gz"}, {"signature", sig}};
        for (auto& [k, v] : changes.items()) {
            // A null removes its field, except for notes, where the null itself is kept: a
            // manifest may say "notes": null, and that has to read as no notes.
            if (v.is_null() && k != "notes") m.erase(k);
            else m[k] = v;
        }
        return m.dump();
    };
    struct Case {
        std::string name, body;
        const char* error;  // null: read
    };
    const std::vector<Case> cases = {
        {"no JSON", "<html>", "the update manifest is not a JSON object"},
        {"an array", "[]", "the update manifest is not a JSON object"},
        {"no version", manifest({{"version", nullptr}}), "the update manifest has no version"},
        {"a version that is no text", manifest({{"version", 2}}), "the update manifest has no version"},
        {"no semantic version", manifest({{"version", "2.0"}}),
         "the update manifest's version is not a semantic version: 2.0"},
        {"notes that are no text", manifest({{"notes", 5}}), "the update manifest's notes are not a text"},
        {"no url", manifest({{"url", nullptr}}), "the update manifest has no url"},
        {"an http url", manifest({{"url", "http://u.example/a"}}),
         "the update's url is not an https URL: http://u.example/a"},
        {"no signature", manifest({{"signature", nullptr}}),
         "the update manifest's signature is not the base64 of 64 bytes"},
        {"a 63-byte signature", manifest({{"signature", base64(Bytes(63, 1))}}),
         "the update manifest's signature is not the base64 of 64 bytes"},
    };
    for (const auto& c : cases) {
        // The result has three outcomes: an error, a value holding no offer, and a value holding
        // an offer. Hence the two steps of dereferencing below.
        auto r = updater::read_manifest(c.body, running);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    auto offer = updater::read_manifest(manifest({}), running);
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ((*offer)->version, "0.2.0");
    EXPECT_EQ((*offer)->notes, "Fixes");
    EXPECT_EQ((*offer)->signature, Bytes(64, 1));
    auto bare = updater::read_manifest(manifest({{"notes", nullptr}}), running);
    ASSERT_TRUE(bare && *bare);
    EXPECT_EQ((*bare)->notes, std::nullopt);
    // None of these is newer than 0.1.0: the same version, the same with build metadata, which
    // semantic versioning ignores when comparing, an older one, and a pre-release, which ranks
    // below its release. Each is read without error and offers nothing.
    for (const char* v : {"0.1.0", "0.1.0+build.7", "0.0.9", "0.1.0-rc.1"}) {
        auto same = updater::read_manifest(manifest({{"version", v}}), running);
        ASSERT_TRUE(same) << v;
        EXPECT_FALSE(*same) << v;
    }
}

TEST(UpdaterSignature, OverTheWholeArchive) {
    Key key, other;
    const Bytes archive = bytes_of(std::string(100000, 'x') + "end");
    Bytes flipped = archive;
    // One bit in the middle of 100,003 bytes, far from both ends, so checking only a part of the
    // archive would not pass.
    flipped[50000] ^= 1;
    Bytes short_sig = key.sign(archive);
    short_sig.pop_back();
    struct Case {
        const char* name;
        Bytes archive, signature;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"a good one", archive, key.sign(archive), true},
        {"one flipped archive byte", flipped, key.sign(archive), false},
        {"another key", archive, other.sign(archive), false},
        {"a 63-byte signature", archive, short_sig, false},
    };
    for (const auto& c : cases) {
        auto r = updater::verify(c.archive, c.signature, key.pub());
        EXPECT_EQ(bool(r), c.holds) << c.name;
        if (!c.holds && !r) {
            EXPECT_EQ(r.error(), "the update's signature does not match") << c.name;
        }
    }
}

TEST(UpdaterInstall, HostileArchivesLeaveTheFolderAsItWas) {
    std::vector<Entry> many = program("9");
    // With the three entries of program() this makes 10,003, over the limit of 10000. The files
    // are empty, so the count is refused and not the size.
    for (int i = 0; i < 10'000; ++i) many.push_back({"web-extensions/f" + std::to_string(i), AE_IFREG, 0644, ""});
    // The extra entry comes after a complete, valid program. A refusal therefore has to undo or
    // keep apart what was already unpacked.
    auto with = [](Entry extra) {
        auto entries = program("9");
        entries.push_back(std::move(extra));
        return entries;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::string error;
    };
    // Paths are refused by what they say, before they could be resolved: "a/../../x" starts inside
    // the folder and climbs out. An empty entry list stands for bytes that are no archive, and its
    // empty error for a check of the prefix only.
    const std::vector<Case> cases = {
        {"../x", with({"../x", AE_IFREG, 0644, "x"}), "the update archive names a path outside its folder: ../x"},
        {"/etc/x", with({"/etc/x", AE_IFREG, 0644, "x"}), "the update archive names a path outside its folder: /etc/x"},
        {"a/../../x", with({"a/../../x", AE_IFREG, 0644, "x"}),
         "the update archive names a path outside its folder: a/../../x"},
        {"a symlink", with({"link", AE_IFLNK, 0777, "", "/etc/passwd"}), "the update archive holds a link: link"},
        {"a hard link", with({"hard", AE_IFREG, 0644, "", "", "velmor"}), "the update archive holds a link: hard"},
        {"a device", with({"null", AE_IFCHR, 0666}),
         "the update archive holds something other than files and folders: null"},
        {"a fifo", with({"pipe", AE_IFIFO, 0666}),
         "the update archive holds something other than files and folders: pipe"},
        {"no velmor", {{"web-extensions/", AE_IFDIR, 0755}}, "the update archive holds no program"},
        {"a velmor that does not run", {{"velmor", AE_IFREG, 0644, "x"}}, "the update archive holds no program"},
        {"10,001 entries", many, "the update archive has more than 10000 entries"},
        {"no archive", {}, ""},
    };
    for (const auto& c : cases) {
        ProgramFolder p;
        // Taken of the parent, not the folder, so a file that escaped through "../x" or a
        // forgotten staging folder fails the comparison too.
        const auto before = snapshot(p.parent.path());
        Bytes archive = c.entries.empty() ? bytes_of("not a tar at all") : tar_gz(c.entries);
        auto r = updater::install(archive, p.folder);
        ASSERT_FALSE(r) << c.name;
        if (!c.error.empty()) EXPECT_EQ(r.error(), c.error) << c.name;
        else EXPECT_TRUE(r.error().starts_with("the update archive cannot be read: ")) << r.error();
        EXPECT_EQ(snapshot(p.parent.path()), before) << c.name;
    }
}

TEST(UpdaterInstall, UnpackedSizeIsBounded) {
    // A header that declares more than a gigabyte is refused before its data is read. (Uncompressed:
    // the writer pads the missing data with zeros until its buffer is full, and gzip would take long.)
    test::TempDir into;
    // Declares 1,073,741,825 bytes, one more than 1 GiB, with no data behind it. The empty folder
    // below shows that not even an empty "big" was created.
    auto r = updater::unpack(tar_gz({{"big", AE_IFREG, 0644, "", "", "", (1ll << 30) + 1}}, false), into.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the update unpacks to more than 1 GiB");
    EXPECT_TRUE(names_in(into.path()).empty());
}

TEST(UpdaterInstall, ModesAreMaskedAndTheFolderSwapped) {
    ProgramFolder p;
    auto entries = program("0.2.0");
    // 04755 carries the setuid bit and must arrive as 0755; the 0666 below loses its write bits
    // for group and others and must arrive as 0644.
    entries.push_back({"web-extensions/helper", AE_IFREG, 04755, "setuid"});
    entries.push_back({"web-extensions/data", AE_IFREG, 0666, "data"});
    ASSERT_TRUE(updater::install(tar_gz(entries), p.folder));
    EXPECT_TRUE(p.is("0.2.0"));
    auto mode = [&](const char* name) {
        struct stat st{};
        lstat((p.folder / name).c_str(), &st);
        // The mask keeps the permission bits together with setuid, setgid and sticky, so a special
        // bit that slipped through would be seen.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("velmor"), 0755u);
    EXPECT_EQ(mode("web-extensions/helper"), 0755u);  // installed without the setuid bit
    EXPECT_EQ(mode("web-extensions/data"), 0644u);
    EXPECT_EQ(mode("web-extensions"), 0755u);
    // The old copy and the staging folder are gone.
    EXPECT_EQ(names_in(p.parent.path()), std::vector<std::string>{"app"});
}

TEST(UpdaterInstall, AForeignFileInTheProgramsFolderRefusesBeforeWriting) {
    // Replacing the folder would take these files with it. One unknown name is enough to refuse,
    // and the error names it so that the user can find it.
    for (const char* foreign : {"CMakeCache.txt", "other-program"}) {
        ProgramFolder p;
        test::write_file(p.folder / foreign, "x");
        const auto before = snapshot(p.parent.path());
        auto r = updater::install(tar_gz(program("0.2.0")), p.folder);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "the program's folder " + p.folder.string() + " holds " + foreign +
                                 ", so it is not replaced by an update");
        EXPECT_EQ(snapshot(p.parent.path()), before);
    }
}

TEST(UpdaterInstall, SwapFallsBackToTwoRenamesAndRestores) {
    // Stands in for the exchanging rename and fails with EINVAL, which sends the install on to
    // plain renames.
    auto no_exchange = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    {
        // The filesystem cannot exchange: two renames put the update in place.
        ProgramFolder p;
        updater::Renames renames{no_exchange, [](const char* a, const char* b) { return ::rename(a, b); }};
        ASSERT_TRUE(updater::install(tar_gz(program("0.2.0")), p.folder, renames));
        EXPECT_TRUE(p.is("0.2.0"));
        EXPECT_EQ(names_in(p.parent.path()), std::vector<std::string>{"app"});
    }
    {
        // The second rename fails: the old folder is put back.
        ProgramFolder p;
        const auto before = snapshot(p.parent.path());
        int calls = 0;
        updater::Renames renames{no_exchange, [&calls](const char* a, const char* b) {
                                     // The first rename succeeds, so the old folder is already out
                                     // of its place when the second fails with EXDEV. The third
                                     // must go through to bring it back, hence the count of 3
                                     // below.
                                     if (++calls == 2) {
                                         errno = EXDEV;
                                         return -1;
                                     }
                                     return ::rename(a, b);
                                 }};
        auto r = updater::install(tar_gz(program("0.2.0")), p.folder, renames);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("the update cannot be put in place: ") + std::strerror(EXDEV));
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(snapshot(p.parent.path()), before);
    }
}

TEST(UpdaterInstall, AChildKilledDuringExtractionLeavesTheFolderWhole) {
    ProgramFolder p;
    auto entries = program("0.2.0");
    // 4000 files of 2048 bytes, about 8 MB, keep the child writing long enough to be caught in the
    // middle.
    for (int i = 0; i < 4000; ++i)
        entries.push_back({"web-extensions/part" + std::to_string(i), AE_IFREG, 0644, std::string(2048, 'p')});
    const auto archive = tar_gz(entries);
    const auto old = snapshot(p.folder);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the destructors and exit handlers the child inherited; running them would remove
    // the temporary folder the parent still tests.
    if (child == 0) _exit(updater::install(archive, p.folder) ? 0 : 1);
    // Killed as soon as its staging folder has files in it.
    auto staging_started = [&] {
        for (const auto& e : fs::directory_iterator(p.parent.path()))
            if (e.path().filename() != "app" && fs::exists(e.path() / "web-extensions")) return true;
        return false;
    };
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!staging_started() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    // SIGKILL cannot be caught, so the child gets no chance to tidy up, much as in a crash or a
    // power cut.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Whole: the old program, or (had the child been faster) the new one, never a mix.
    const auto now = snapshot(p.folder);
    EXPECT_TRUE(now == old || p.is("0.2.0"));
    // If the child had exited on its own, nothing above would have tested an interruption, so that
    // run counts as a failure.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";

    // The next install clears the leftover and succeeds.
    ASSERT_TRUE(updater::install(tar_gz(program("0.3.0")), p.folder));
    EXPECT_TRUE(p.is("0.3.0"));
    EXPECT_EQ(names_in(p.parent.path()), std::vector<std::string>{"app"});
}

// ---- the commands against a local update server ----------------------------------------------------

// The loopback update server with the test authority, answering from a routes file.
struct UpdatePeer {
    test::TestCa ca;
    test::TempDir dir;
    fs::path routes = dir / "routes.json";
    int port = 0;
    // Declared last and so destroyed first, before the temporary folder with the routes file and
    // the test authority.
    std::unique_ptr<test::Child> child;

    UpdatePeer() {
        // The routes file has to exist before the server is started with its path.
        serve(Json::object());
        child = std::make_unique<test::Child>(std::vector<std::string>{
            "node", std::string(VELMOR_SOURCE_DIR) + "/tests/peers/update_server.mjs", "--cert", ca.server_pem.string(),
            "--key", ca.server_key.string(), "--routes", routes.string()});
        // The server announces its port as a JSON line. Reading it blocks until the line is there,
        // so url() gives a working address once the constructor is done.
        port = Json::parse(child->read_line())["port"];
    }
    std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(port) + path; }
    // Replaces all routes at once: a path missing from the new set is no longer served, which the
    // 404 case relies on.
    void serve(const Json& r) { test::write_file(routes, r.dump()); }
    fs::path file(const std::string& name, const Bytes& data) {
        test::write_file(dir / name, std::string(data.begin(), data.end()));
        return dir / name;
    }
};

struct Updates : testing::Test {
    Updates() {
        // The context is shared by the whole process. The constructor puts in this fixture's own
        // key and endpoint, and the destructor installs the plain build context again for the
        // tests that follow.
        auto ctx = config::build_context();
        ctx.plugins["updater"]["pubkey"] = base64(key.pub());
        ctx.plugins["updater"]["endpoints"] = {peer.url("/manifest")};
        config::install_context(std::move(ctx));
        host->client = net::build_client("Velmor/0.1.0 (macOS)");
        // The server's certificate comes from the test authority, so the client has to trust it or
        // every request would fail in the TLS handshake.
        host->client.authorities.push_back(peer.ca.pem);
        host->folder = installed.folder;
        // Records the restart instead of carrying it out: the program's path first, then its
        // arguments. It may be called from another thread than the test's, hence the lock and the
        // notification.
        host->restart = [this](platform::App&, const fs::path& path, std::vector<std::string> arguments) {
            std::lock_guard g(lock);
            restarted = {path.string()};
            restarted->insert(restarted->end(), arguments.begin(), arguments.end());
            changed.notify_all();
        };
        shell.app.manage(host);
        // The link stands both in the arguments and in links, as after a start from a link. A
        // restart should carry over "--hidden" but not open the link again.
        shell.app.argv = {"/somewhere/velmor", "--hidden", "velmor://projects/1"};
        shell.app.links = {"velmor://projects/1"};
    }
    ~Updates() override { config::install_context(config::build_context()); }

    // Serves a manifest for `archive` at /manifest and the archive at /a.tar.gz with `route` settings.
    void offer(const Bytes& archive, Json route = Json::object(), const Key* signer = nullptr) {
        route["file"] = peer.file("a.tar.gz", archive).string();
        // The manifest and the archive are switched in a single write, so they belong together.
        peer.serve({{"/manifest", {{"json", manifest(archive, signer)}}}, {"/a.tar.gz", route}});
    }
    Json manifest(const Bytes& archive, const Key* signer = nullptr) {
        return {{"version", "0.2.0"}, {"notes", "Faster"}, {"url", peer.url("/a.tar.gz")},
                {"signature", base64((signer ? *signer : key).sign(archive))}};
    }

    std::shared_ptr<test::FakeResponder> call(const std::string& command, Json args = Json::object()) {
        auto c = test::page_call(command, std::move(args));
        EXPECT_TRUE(dispatch_command(shell.app, c.invocation));
        return c.responder;
    }
    Json check() {
        auto r = call("update_check");
        // Waits without turning the main loop, which a check does not need. Installs that may open
        // the unsaved dialog are awaited with answered().
        EXPECT_TRUE(r->wait(20s));
        // A rejection becomes a text, so a test can compare every outcome as one Json: an object
        // for an offer, null for none, "rejected: ..." for a failure.
        if (r->rejection) return "rejected: " + *r->rejection;
        return Json::parse(r->value->dump());
    }
    // Starts an install; its progress messages land in `messages()`.
    std::shared_ptr<test::FakeResponder> install() { return call("update_install", {{"progress", "channel-1"}}); }
    std::vector<Json> messages() {
        std::vector<Json> out;
        // Takes the channel at 0, so a test with several installs clears the channels before each
        // one. The lock is needed because messages may arrive while they are being read.
        auto& channel = *shell.app.channels.at(0).second;
        std::lock_guard g(channel.lock);
        for (const auto& m : channel.messages) out.push_back(Json::parse(m));
        return out;
    }
    // Waits for an answer while the main loop runs (the unsaved guard's dialog lives there).
    bool answered(test::FakeResponder& r) {
        return platform::run_main_until([&] { return r.wait(0ms); }, 20s);
    }

    test::Shell shell;
    ProgramFolder installed;
    UpdatePeer peer;
    Key key;
    // Shared with the app, so a test can still change a setting after the constructor, as
    // InstallFailuresChangeNothing does with download_limit.
    std::shared_ptr<updates::Host> host = std::make_shared<updates::Host>();
    // Guards restarted, which stays empty until the restart callback has run.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::vector<std::string>> restarted;
};

TEST_F(Updates, CheckAnswersWhatIsOnOffer) {
    const Bytes archive = tar_gz(program("0.2.0"));
    // Changes only the version; the archive and its signature stay good, so a null answer can come
    // only from the comparison with the running 0.1.0.
    auto with_version = [&](const char* v) {
        auto m = manifest(archive);
        m["version"] = v;
        return Json{{"/manifest", {{"json", m}}}};
    };
    peer.serve({{"/manifest", {{"status", 204}}}});
    EXPECT_EQ(check(), nullptr);
    peer.serve(with_version("0.1.0"));
    EXPECT_EQ(check(), nullptr);
    peer.serve(with_version("0.0.9"));
    EXPECT_EQ(check(), nullptr);

    offer(archive);
    auto r = call("update_check");
    ASSERT_TRUE(r->wait(20s));
    ASSERT_TRUE(r->value);
    // Compared as text, because the order of the fields counts as well. Json sorts its keys, so
    // going through check() would put notes before version.
    EXPECT_EQ(r->value->dump(), R"({"version":"0.2.0","notes":"Faster"})");
    auto bare = manifest(archive);
    bare.erase("notes");
    peer.serve({{"/manifest", {{"json", bare}}}});
    r = call("update_check");
    ASSERT_TRUE(r->wait(20s));
    EXPECT_EQ(r->value->dump(), R"({"version":"0.2.0","notes":null})");
}

TEST_F(Updates, CheckMovesOnAndAnswersTheLastFailure) {
    auto ctx = config::context();
    // The failing endpoint comes first. The check has to go on to the second and must not stop at
    // the 503.
    ctx.plugins["updater"]["endpoints"] = {peer.url("/down"), peer.url("/manifest")};
    config::install_context(ctx);
    peer.serve({{"/down", {{"status", 503}}}, {"/manifest", {{"json", manifest(tar_gz(program("0.2.0")))}}}});
    EXPECT_EQ(check()["version"], "0.2.0");
    peer.serve({{"/down", {{"status", 503}}}, {"/manifest", {{"text", "<html>"}}}});
    // Both endpoints failed, and the answer is the error of the last one tried, not the 503 of the
    // first.
    EXPECT_EQ(check(), "rejected: the update manifest is not a JSON object");
    // A redirect away from the endpoints' origins is a failure too.
    peer.serve({{"/down", {{"status", 503}}},
                {"/manifest", {{"status", 302}, {"headers", {{"location", "https://127.0.0.1:1/m"}}}}}});
    auto text = check().get<std::string>();
    EXPECT_NE(text.find("redirect to a host outside of the app"), std::string::npos) << text;

    ctx.plugins["updater"]["endpoints"] = {""};
    config::install_context(ctx);
    EXPECT_EQ(check(), "rejected: the update endpoint is not a URL: relative URL without a base");
}

TEST_F(Updates, InstallFailuresChangeNothing) {
    const Bytes archive = tar_gz(program("0.2.0"));
    Key other;
    // 1 MiB, so that 2 MiB of data are enough to go over it. The other archives here are far
    // smaller and fail for their own reasons.
    host->download_limit = 1 << 20;
    const Bytes big(2 << 20, 'b');
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string error;  // a prefix of the rejection
    };
    // Each case spoils one step and leaves the others valid. The hostile archive, for instance, is
    // signed with the right key, so it passes the signature check and has to be stopped while
    // unpacking. The case without a length has to stay last, as the messages read after the loop
    // are its own.
    const std::vector<Case> cases = {
        {"404",
         [&] { peer.serve({{"/manifest", {{"json", manifest(archive)}}}}); },
         "Download request failed with status: 404 Not Found"},
        {"no update", [&] { peer.serve({{"/manifest", {{"status", 204}}}}); }, "no update"},
        {"cut mid-body", [&] { offer(archive, {{"cut", archive.size() / 2}, {"chunk", 64}}); },
         "error reading a body from connection"},
        {"another key", [&] { offer(archive, Json::object(), &other); }, "the update's signature does not match"},
        {"oversize with a Content-Length",
         [&] {
             // The header announces 600,000,000 bytes and no body follows, so the refusal can come
             // only from the header.
             peer.serve({{"/manifest", {{"json", manifest(big)}}},
                         {"/a.tar.gz", {{"headers", {{"content-length", "600000000"}}}, {"length", false}, {"cut", 0}}}});
         },
         "the update is larger than 1 MiB, so it is not downloaded"},
        {"a hostile archive",
         [&] { offer(tar_gz({{"velmor", AE_IFREG, 0755, "x"}, {"../escape", AE_IFREG, 0644, "x"}})); },
         "the update archive names a path outside its folder: ../escape"},
        {"oversize without one",
         [&] {
             // With no length to go by, the limit can be noticed only by counting the bytes as
             // they arrive.
             peer.serve({{"/manifest", {{"json", manifest(big)}}},
                         {"/a.tar.gz", {{"file", peer.file("big", big).string()}, {"length", false}}}});
         },
         "the update is larger than 1 MiB, so it is not downloaded"},
    };
    const auto before = snapshot(installed.parent.path());
    for (const auto& c : cases) {
        // Each install adds its own channel; without this, messages() would read that of the first
        // case.
        shell.app.channels.clear();
        c.serve();
        auto r = install();
        ASSERT_TRUE(r->wait(20s)) << c.name;
        ASSERT_TRUE(r->rejection) << c.name;
        EXPECT_TRUE(r->rejection->starts_with(c.error)) << c.name << ": " << *r->rejection;
        EXPECT_EQ(snapshot(installed.parent.path()), before) << c.name;
        EXPECT_FALSE(restarted) << c.name;
    }
    // The oversize download without a length (the last case) stopped once the bytes passed the limit.
    ASSERT_FALSE(messages().empty());
    // The last message counts at most 1,048,576 bytes although the archive has twice as many, so
    // no progress is reported past the limit.
    EXPECT_LE(messages().back()["received"].get<std::uint64_t>(), 1u << 20);
}

TEST_F(Updates, ProgressCountsThePiecesAndTotal) {
    // Small, in one piece: one message.
    const Bytes small = tar_gz(program("0.2.0"));
    unsaved::set_unsaved(shell.app, true);  // "Stay" below keeps the folder for the next case
    // Answers the dialog with 0, "Stay", which keeps the unsaved flag set, so the second install
    // below asks again. The callback is moved out before clear(), which would otherwise destroy
    // it.
    auto stay = [&](test::FakeResponder& r) {
        ASSERT_TRUE(platform::run_main_until([&] { return shell.app.dialogs.size() == 1; }, 20s));
        auto done = std::move(shell.app.dialogs.front().done);
        shell.app.dialogs.clear();
        done(0);
        ASSERT_TRUE(answered(r));
    };
    offer(small);
    auto r = install();
    stay(*r);
    ASSERT_TRUE(r->value);
    // Declining is no failure: the command answers false and does not reject.
    EXPECT_EQ(*r->value, false);
    EXPECT_EQ(messages(), (std::vector<Json>{{{"received", small.size()}, {"total", small.size()}}}));
    EXPECT_TRUE(installed.is("0.1.0"));
    EXPECT_FALSE(restarted);

    // Larger, in pieces without a Content-Length; labelled gzip, the bytes still verify.
    auto entries = program("0.2.0");
    std::string noise(300000, '\0');  // random: it stays large once compressed
    // The fixed seed gives the same noise in every run, so the archive's size does not vary.
    std::mt19937 random(7);
    for (auto& c : noise) c = char(random());
    entries.push_back({"web-extensions/noise", AE_IFREG, 0644, noise});
    const Bytes large = tar_gz(entries);
    shell.app.channels.clear();
    // The content-encoding header tempts the client to unpack the gzip itself. It must hand on the
    // bytes as sent, or neither the signature nor the count at the end would match.
    offer(large, {{"length", false}, {"chunk", 16384}, {"delay", 2}, {"headers", {{"content-encoding", "gzip"}}}});
    r = install();
    stay(*r);
    EXPECT_EQ(*r->value, false);
    auto all = messages();
    ASSERT_GT(all.size(), 1u);
    std::uint64_t previous = 0;
    for (const auto& m : all) {
        // Without a Content-Length the total is unknown and has to be null, not 0 or a guess.
        EXPECT_EQ(m["total"], nullptr);
        EXPECT_GT(m["received"].get<std::uint64_t>(), previous);
        previous = m["received"];
    }
    // The counts rise strictly and end at the exact size of the archive, so no piece is lost or
    // counted twice.
    EXPECT_EQ(previous, large.size());
    EXPECT_TRUE(installed.is("0.1.0"));
    EXPECT_FALSE(restarted);
}

TEST_F(Updates, InstallSwapsTheFolderAndRestartsWithoutAnswering) {
    offer(tar_gz(program("0.2.0")), {{"headers", {{"content-encoding", "gzip"}}}});
    auto r = install();
    {
        std::unique_lock l(lock);
        // With nothing unsaved there is no dialog, so the test can wait here without running the
        // main loop. The predicate covers a restart that came before the wait.
        ASSERT_TRUE(changed.wait_for(l, 20s, [&] { return restarted.has_value(); }));
    }
    EXPECT_TRUE(shell.app.dialogs.empty());
    EXPECT_TRUE(installed.is("0.2.0"));
    // The path is that of the swapped folder and not argv[0], "/somewhere/velmor", and the link is
    // gone from the arguments.
    EXPECT_EQ(*restarted, (std::vector<std::string>{(installed.folder / "velmor").string(), "--hidden"}));
    // The restart ends the page that asked, so an answer would have nobody to go to.
    EXPECT_FALSE(r->wait(300ms));  // never answers
    EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
}  // namespace velmor
