// Saving files the page holds: a save panel picks the target, the bytes go to a part file beside
// it, and only a complete file is renamed into place.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ipc.h"
#include "platform/save_panel.h"
#include "result.h"
#include "runtime/runtime.h"

namespace velmor::platform {
class Window;
}

namespace velmor::files {

// "_" for the C0 and C1 controls, DEL and / \ : * ? " < > |; every other character as it is.
char32_t clean_char(char32_t c);
// The name proposed in the save panel: characters cleaned, then white space and full stops
// trimmed at both ends; "file" when nothing is left.
std::string clean_name(std::string_view name);
// The part file beside the target: its name with ".part" appended.
std::filesystem::path part_of(const std::filesystem::path& target);

// An open file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();
    int get() const { return fd_; }
    // Closes it now; the error of close(2), which may be a write's that had not surfaced yet.
    Result<void> close();

private:
    int fd_ = -1;
};

// One pending save. The part file is known by the device and inode it was created with, so that
// nothing but this draft's own file is ever renamed or deleted through its path.
struct Draft {
    std::filesystem::path target;
    std::filesystem::path part;
    Fd file;
    dev_t device = 0;
    ino_t inode = 0;
};

// The pending saves by draft id. The map's lock is held for one insert or removal; the part
// lock orders the creation of part files against their renaming and deletion.
class Drafts {
public:
    Drafts() = default;
    Drafts(const Drafts&) = delete;
    Drafts& operator=(const Drafts&) = delete;
    // At the orderly end, drafts never finished take their part files with them.
    ~Drafts();

    // Ids count from 0 and wrap.
    std::uint32_t next_id() { return next_id_.fetch_add(1); }
    // Stores the draft; one already under the id is dropped (closed, nothing deleted).
    void put(std::uint32_t id, Draft draft);
    // Removes and answers the draft, or "no such file".
    Result<Draft> take(std::uint32_t id);

    // Blocking file work, under the part lock.
    // A fresh part file for the target: whatever stood at its path is removed first.
    Result<Draft> create(const std::filesystem::path& target);
    // Syncs and closes the part file and renames it onto the target.
    Result<void> complete(Draft draft);
    // Closes the part file and deletes it when it is still the draft's own.
    Result<void> discard(Draft draft);

private:
    bool owns_part(const Draft& draft) const;

    std::mutex lock_;
    std::map<std::uint32_t, Draft> drafts_;
    std::atomic<std::uint32_t> next_id_{0};
    std::mutex part_lock_;
};

// Asks for a target with the save panel over `parent`: the new draft's id, or none when the user
// cancelled.
runtime::Task<Result<std::optional<std::uint32_t>>> save_begin(platform::SavePanel& panel, platform::Window& parent,
                                                               Drafts& drafts, std::string name);
// Appends a raw chunk (draft id in "x-id"); a failed write ends the draft and deletes its file.
runtime::Task<Result<void>> save_write(Drafts& drafts, platform::Invocation call);
// Puts the complete file in place (keep) or abandons it.
runtime::Task<Result<void>> save_finish(Drafts& drafts, std::uint32_t id, bool keep);

}  // namespace velmor::files
