// Putting an update in place: the archive rules, the staging folder and the swap.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "updater.h"

namespace velmor::updater {

namespace fs = std::filesystem;

namespace {

// Must run before anything else can change errno.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// "a/b/c" from an archive name ("./a/b/c", "a/b/"), or none when it could leave the folder.
std::optional<std::string> inside_name(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    std::string out;
    while (!name.empty()) {
        auto slash = name.find('/');
        auto part = name.substr(0, slash);
        // Cuts off one part each turn: "./a//b/" yields ".", "a", "" and "b", and comes out as
        // "a/b".
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        // Refused even where it would stay inside, as in "a/../b".
        if (part == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    // Empty for "./", which means the folder itself; unpack skips it.
    return out;
}

// Owns the libarchive handle, so each early return of unpack frees it.
struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
    std::string error() const {
        const char* text = archive_error_string(a);
        return std::string("the update archive cannot be read: ") + (text ? text : "unknown error");
    }
};

// Owns one descriptor and closes it at the end of the scope. A copy would close it a second time.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Writes one regular file's data, counting it against the unpacked limit.
Result<void> write_file(archive* a, const fs::path& path, mode_t mode, la_int64_t length, std::uint64_t& unpacked) {
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first. The file
    // stays at 0600 until its data is complete and fchmod sets the final mode.
    Fd out{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return error(os_error("the update's file " + path.filename().string() + " cannot be written"));
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int rc = archive_read_data_block(a, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) return error(std::string("the update archive cannot be read: ") + archive_error_string(a));
        // Counts the data really delivered, summed over all files of the archive, because the
        // sizes in the headers are only claims.
        unpacked += size;
        if (unpacked > kUnpackedLimit) return error("the update unpacks to more than 1 GiB");
        // Each block carries its own offset in the file; a gap between two blocks stays a hole
        // that reads as zeros.
        if (lseek(out.fd, offset, SEEK_SET) < 0) return error(os_error("the update cannot be written"));
        for (auto* p = static_cast<const char*>(block); size > 0;) {
            ssize_t n = write(out.fd, p, size);
            // A write broken off by a signal is repeated. A short one goes on from where it
            // stopped: 10 of 16 bytes written leave 6.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return error(os_error("the update cannot be written"));
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    // A sparse file's trailing hole is not written: its length comes from the entry.
    if ((length > 0 && ftruncate(out.fd, length) != 0) || fchmod(out.fd, mode) != 0)
        return error(os_error("the update cannot be written"));
    return {};
}

std::string random_suffix() {
    std::random_device rd;
    std::uniform_int_distribution<std::uint64_t> pick;
    // Sixteen hex digits for 64 bits, and the closing zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(pick(rd)));
    return buf;
}

// Staging folders sit beside the program's folder under this prefix.
std::string staging_prefix(const fs::path& folder) { return "." + folder.filename().string() + ".update-"; }

// The old folder is removed whole after the swap, so an entry that is not part of the program
// would be lost with it; one such entry stops the update.
Result<void> check_folder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto name = entry.path().filename().string();
        // The tests for file and folder follow links, so a link has to be ruled out on its own.
        bool known = (name == kProgram && entry.is_regular_file(ec) && !entry.is_symlink(ec)) ||
                     (name == "web-extensions" && entry.is_directory(ec) && !entry.is_symlink(ec));
        if (!known)
            return error("the program's folder " + folder.string() + " holds " + name +
                         ", so it is not replaced by an update");
    }
    // When the folder cannot be opened, the loop has no turns and `ec` still tells why.
    if (ec) return error("the program's folder " + folder.string() + " cannot be read: " + ec.message());
    // The swap renames entries of the parent, so the parent is what must be writable.
    if (access(folder.parent_path().c_str(), W_OK) != 0)
        return error(os_error("the program's folder cannot be replaced"));
    return {};
}

// Swaps `staged` and `folder`: the folder is always whole, old or new. Answers where the old
// copy went.
Result<fs::path> swap(const fs::path& staged, const fs::path& folder, const Renames& renames) {
    // After the exchange the staged path holds the old program, so that path is the answer.
    if (renames.exchange(staged.c_str(), folder.c_str()) == 0) return staged;
    // These codes mean that the exchange is not supported. Any other ends the attempt with both
    // folders where they were.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
        return error(os_error("the update cannot be put in place"));
    // The filesystem cannot exchange: two renames, the old folder put back when the second fails.
    fs::path old = staged.string() + "-old";
    if (renames.rename(folder.c_str(), old.c_str()) != 0) return error(os_error("the update cannot be put in place"));
    if (renames.rename(staged.c_str(), folder.c_str()) != 0) {
        // Taken before the restoring rename, which may overwrite errno.
        auto failure = os_error("the update cannot be put in place");
        if (renames.rename(old.c_str(), folder.c_str()) != 0)
            return error(failure + "; the old program stays at " + old.string());
        return error(failure);
    }
    return old;
}

}  // namespace

Renames Renames::system() {
    return {
        [](const char* a, const char* b) { return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
}

// Checks and writes in one pass, so a refused archive leaves its earlier entries in `into`;
// install removes them with the staging folder.
Result<void> unpack(const Bytes& bytes, const fs::path& into) {
    ArchiveReader r;
    archive_read_support_filter_gzip(r.a);
    archive_read_support_format_tar(r.a);
    if (archive_read_open_memory(r.a, bytes.data(), bytes.size()) != ARCHIVE_OK) return error(r.error());
    std::size_t entries = 0;
    std::uint64_t unpacked = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int rc = archive_read_next_header(r.a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) return error(r.error());
        if (++entries > kEntryLimit) return error("the update archive has more than 10000 entries");
        const char* raw = archive_entry_pathname(entry);
        std::string shown = raw ? raw : "";
        auto name = inside_name(shown);
        if (!name) return error("the update archive names a path outside its folder: " + shown);
        // Asked before the type, because a hard link in a tar can carry the type of a regular
        // file.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return error("the update archive holds a link: " + shown);
        auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return error("the update archive holds something other than files and folders: " + shown);
        if (name->empty()) continue;  // the folder itself
        fs::path path = into / *name;
        std::error_code ec;
        // An archive may name a file without listing its folders first.
        fs::create_directories(path.parent_path(), ec);
        if (ec) return error("the update cannot be written: " + ec.message());
        if (type == AE_IFDIR) {
            // A folder listed twice, or already made as a parent, is accepted if a real folder is
            // there; symlink_status does not follow a link.
            if (mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && fs::is_directory(fs::symlink_status(path))))
                return error(os_error("the update's folder " + *name + " cannot be made"));
            continue;
        }
        auto size = archive_entry_size(entry);
        // Stops on the declared size before anything is written: after 700 MiB, an entry declaring
        // 400 MiB is refused. write_file then counts the real data.
        if (size > 0 && unpacked + static_cast<std::uint64_t>(size) > kUnpackedLimit)
            return error("the update unpacks to more than 1 GiB");
        // Only the question "executable or not" survives from the archive: 0700 becomes 0755, 0600
        // becomes 0644, and set-id bits are dropped.
        mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
        if (auto w = write_file(r.a, path, mode, size, unpacked); !w) return w;
    }
    struct stat st{};
    if (stat((into / kProgram).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return error("the update archive holds no program");
    return {};
}

Result<void> install(const Bytes& archive, const fs::path& folder, const Renames& renames) {
    if (auto r = check_folder(folder); !r) return r;
    const fs::path parent = folder.parent_path();
    const std::string prefix = staging_prefix(folder);
    std::error_code ec;
    // An "-old" folder from the two-rename way begins with the prefix too. Since every match is
    // removed, two installs beside the same folder must not run at once.
    for (const auto& entry : fs::directory_iterator(parent, ec))
        if (entry.path().filename().string().starts_with(prefix)) fs::remove_all(entry.path(), ec);

    // A sibling of the folder is normally on the same filesystem, which a rename requires.
    const fs::path staged = parent / (prefix + random_suffix());
    // mkdir fails on an existing name, so unpack gets a new, empty folder.
    if (mkdir(staged.c_str(), 0755) != 0) return error(os_error("the update cannot be staged"));
    auto result = unpack(archive, staged);
    if (result) {
        // What was written is on disk before the folder refers to it.
        Fd dir{open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (dir.fd < 0 || syncfs(dir.fd) != 0) result = error(os_error("the update cannot be written"));
    }
    if (result) {
        auto old = swap(staged, folder, renames);
        if (!old) result = error(old.error());
        else fs::remove_all(*old, ec);
    }
    // After an exchange this path is already gone, which remove_all does not treat as an error. A
    // failed cleanup stays in `ec` and does not change the result.
    fs::remove_all(staged, ec);  // the refused update, or the old program
    return result;
}

}  // namespace velmor::updater
