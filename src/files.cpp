/*
 * Carries a save from the panel to the finished file: save_begin asks for a target and creates a
 * part file, save_write appends chunks, and save_finish renames or deletes it. The draft, which
 * owns the open descriptor, is moved out of the map while a command works on it and goes back only
 * after a successful write. File work runs on the blocking pool. The map lock and the part lock
 * are never held together.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "http.h"
#include "utf8.h"

namespace velmor::files {

namespace fs = std::filesystem;

namespace {

Error system_error(int code) { return error(std::system_category().message(code)); }

// Runs file work on the blocking pool; a result that cannot be delivered is "background task failed".
template <class F>
auto on_pool(F work) -> runtime::Task<std::invoke_result_t<F>> {
    try {
        co_return co_await runtime::blocking(std::move(work));
    } catch (...) {
        co_return error("background task failed");
    }
}

// write may take fewer bytes than it is given: if it takes 4 of 10, the loop goes on with the
// remaining 6. After EINTR nothing was written, so the same range is tried again.
Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        data += n;
        size -= std::size_t(n);
    }
    return {};
}

// The folder's entry for the renamed file reaches the disk too. The file itself is complete and
// in place, so a failure here is only told.
void sync_folder(const fs::path& folder) {
    // A bare file name has an empty parent path, which stands for the current directory.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The error code is kept before close, which may overwrite errno.
    int failed = fd < 0 ? errno : (::fsync(fd) != 0 ? errno : 0);
    if (fd >= 0) ::close(fd);
    if (failed)
        std::fprintf(stderr, "the saved file's folder is not synced: %s\n", std::system_category().message(failed).c_str());
}

}  // namespace

char32_t clean_char(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return U'_';
    switch (c) {
        case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
            return U'_';
        default:
            return c;
    }
}

std::string clean_name(std::string_view name) {
    std::u32string text = utf8_decode_lossy(name);
    // Replacing comes before trimming, so a leading tab turns into "_" and stays. "../a" becomes
    // ".._a" and then "_a", with no folder part left.
    for (auto& c : text) c = clean_char(c);
    std::u32string_view view = text;
    while (!view.empty() && is_white_space(view.front())) view.remove_prefix(1);
    while (!view.empty() && is_white_space(view.back())) view.remove_suffix(1);
    while (!view.empty() && view.front() == U'.') view.remove_prefix(1);
    while (!view.empty() && view.back() == U'.') view.remove_suffix(1);
    return view.empty() ? "file" : utf8_encode(view);
}

fs::path part_of(const fs::path& target) {
    // "a.txt" gives "a.txt.part" in the same folder, as rename works only within one file system.
    return target.parent_path() / (target.filename().string() + ".part");
}

// ---- Fd -----------------------------------------------------------------------------------------

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        (void)close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd() { (void)close(); }

Result<void> Fd::close() {
    if (fd_ < 0) return {};
    // Linux releases the descriptor even when close fails: it is never closed twice.
    int rc = ::close(std::exchange(fd_, -1));
    // EINTR counts as closed, since the descriptor is gone by then.
    if (rc != 0 && errno != EINTR) return system_error(errno);
    return {};
}

// ---- Drafts -------------------------------------------------------------------------------------

Drafts::~Drafts() {
    // The map is walked without its lock, so no command may still be using this object.
    for (auto& [id, draft] : drafts_) (void)discard(std::move(draft));
}

void Drafts::put(std::uint32_t id, Draft draft) {
    // Declared ahead of the guard, since locals are destroyed in reverse order: the lock goes
    // first, then the old descriptor is closed.
    Draft dropped;
    std::lock_guard g(lock_);
    auto [it, inserted] = drafts_.try_emplace(id);
    if (!inserted) dropped = std::move(it->second);  // closed once the lock is let go
    it->second = std::move(draft);
}

Result<Draft> Drafts::take(std::uint32_t id) {
    std::lock_guard g(lock_);
    auto it = drafts_.find(id);
    if (it == drafts_.end()) return error("no such file");
    Draft draft = std::move(it->second);
    drafts_.erase(it);
    return draft;
}

bool Drafts::owns_part(const Draft& draft) const {
    // lstat looks at a link itself and not at what it points to. Device and inode are compared
    // together because an inode number is unique only within its device. Callers hold the part
    // lock, so the answer stays true against other drafts until they rename or delete.
    struct stat st {};
    return ::lstat(draft.part.c_str(), &st) == 0 && st.st_dev == draft.device && st.st_ino == draft.inode;
}

Result<Draft> Drafts::create(const fs::path& target) {
    Draft draft{target, part_of(target), Fd(), 0, 0};
    std::lock_guard g(part_lock_);
    // A leftover, a planted link or another save's part file: none of them is written through.
    if (::unlink(draft.part.c_str()) != 0 && errno != ENOENT) return system_error(errno);
    // O_EXCL makes open fail if something reappears at the path after the unlink, so the
    // descriptor belongs to a newly made file.
    draft.file = Fd(::open(draft.part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (draft.file.get() < 0) return system_error(errno);
    struct stat st {};
    if (::fstat(draft.file.get(), &st) != 0) {
        // Saved first, as the unlink may change errno.
        int failed = errno;
        ::unlink(draft.part.c_str());
        return system_error(failed);
    }
    draft.device = st.st_dev;
    draft.inode = st.st_ino;
    return draft;
}

Result<void> Drafts::complete(Draft draft) {
    // The contents are synced before the rename, so that the target's name does not point at data
    // still missing from the disk.
    if (::fsync(draft.file.get()) != 0) return system_error(errno);
    if (auto closed = draft.file.close(); !closed) return closed;
    {
        std::lock_guard g(part_lock_);
        // A second save to the same target unlinks the first one's part file and creates its own.
        // The first save then finds another inode here and stops, instead of renaming the other's
        // unfinished file.
        if (!owns_part(draft)) return error("the part file was replaced by a later save");
        if (::rename(draft.part.c_str(), draft.target.c_str()) != 0) return system_error(errno);
    }
    sync_folder(draft.target.parent_path());
    return {};
}

Result<void> Drafts::discard(Draft draft) {
    (void)draft.file.close();
    std::lock_guard g(part_lock_);
    // A part file that is no longer this draft's is left alone, and that counts as success.
    if (owns_part(draft) && ::unlink(draft.part.c_str()) != 0) return system_error(errno);
    return {};
}

// ---- commands -----------------------------------------------------------------------------------

runtime::Task<Result<std::optional<std::uint32_t>>> save_begin(platform::SavePanel& panel, platform::Window& parent,
                                                               Drafts& drafts, std::string name) {
    auto [answer_tx, answer_rx] = runtime::make_slot<platform::SaveAnswer>();
    // Shared, as the main thread's queue copies what it holds; the panel takes the one sender.
    auto tx = std::make_shared<runtime::Sender<platform::SaveAnswer>>(std::move(answer_tx));
    // The panel and the window are captured by reference, so both must live until the main thread
    // has run this.
    runtime::on_main([&panel, &parent, name = clean_name(name), tx]() { panel.show(parent, name, std::move(*tx)); });
    co_await answer_rx.ready();
    auto answer = answer_rx.try_receive();
    // Three layers are unwrapped in turn: no answer arrived, the panel reported an error, or the
    // user picked nothing. Only the last is a success without an id.
    if (!answer) co_return error("channel closed");
    if (!*answer) co_return error(answer->error());
    if (!**answer) co_return std::optional<std::uint32_t>();
    fs::path target = std::move(***answer);

    // Each closure is named before it is awaited: GCC 12 destroys a temporary closure in a
    // co_await operand twice.
    auto create = [&drafts, &target] { return drafts.create(target); };
    auto draft = co_await on_pool(std::move(create));
    if (!draft) co_return error(draft.error());
    std::uint32_t id = drafts.next_id();
    drafts.put(id, std::move(*draft));
    co_return std::optional(id);
}

runtime::Task<Result<void>> save_write(Drafts& drafts, platform::Invocation call) {
    auto chunk = http::raw_chunk(std::move(call));
    if (!chunk) co_return error(chunk.error());
    // The draft is out of the map for the whole write, so another call for this id meanwhile gets
    // "no such file". The caller must wait for each answer before it sends the next chunk.
    auto draft = drafts.take(chunk->id);
    if (!draft) co_return error(draft.error());
    auto write = [&] { return write_all(draft->file.get(), chunk->bytes.data(), chunk->bytes.size()); };
    auto written = co_await on_pool(std::move(write));
    if (!written) {
        // The outcome of the cleanup is ignored, so that the caller sees the write error that
        // caused it.
        auto discard = [&] { return drafts.discard(std::move(*draft)); };
        (void)co_await on_pool(std::move(discard));
        co_return written;
    }
    drafts.put(chunk->id, std::move(*draft));
    co_return Result<void>();
}

runtime::Task<Result<void>> save_finish(Drafts& drafts, std::uint32_t id, bool keep) {
    // Taking the draft uses up the id, whether or not the work below succeeds.
    auto draft = drafts.take(id);
    if (!draft) co_return error(draft.error());
    auto settle = [&] { return keep ? drafts.complete(std::move(*draft)) : drafts.discard(std::move(*draft)); };
    co_return co_await on_pool(std::move(settle));
}

}  // namespace velmor::files
