// Fakes of the desktop services behind the local commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"

namespace velmor::test {

// Takes the place of the real badge and keeps each accepted count in call order, an empty optional
// included. While `failure` is set, a call answers that text and leaves no entry.
class FakeBadge : public platform::Badge {
public:
    Result<void> set(std::optional<std::int64_t> count) override {
        if (failure) return error(*failure);
        counts.push_back(count);
        return {};
    }
    std::vector<std::optional<std::int64_t>> counts;
    std::optional<std::string> failure;
};

class FakeOpener : public platform::UrlOpener {
public:
    Result<void> open(const std::string& url) override {
        if (failure) return error(*failure);
        opened.push_back(url);
        return {};
    }
    std::vector<std::string> opened;
    std::optional<std::string> failure;
};

// Answers reads only when the test says so, as the system answers from its loop.
class FakeClipboard : public platform::Clipboard {
public:
    // Nothing is answered here: the callback waits in `pending` until the test calls answer_reads,
    // so a test can look at the state between the request and its answer.
    void read_text(std::function<void(Result<std::string>)> done) override { pending.push_back(std::move(done)); }
    Result<void> write_text(const std::string& t) override {
        text = t;
        return {};
    }
    void answer_reads() {
        // The list is emptied before the first callback runs. A callback that asks for another
        // read then adds to a fresh `pending` instead of growing the vector being walked, and that
        // read waits for the next answer_reads.
        for (auto& done : std::exchange(pending, {})) {
            // `text` is looked at when answering, not when asked, so a write made in between is
            // what the waiting read gets. An empty string still counts as text.
            if (text) done(*text);
            else done(error("the clipboard holds no text"));
        }
    }
    std::optional<std::string> text;
    std::vector<std::function<void(Result<std::string>)>> pending;
};

class FakeLoginItem : public platform::LoginItem {
public:
    Result<bool> enabled() override {
        if (failure) return error(*failure);
        return on;
    }
    Result<void> set_enabled(bool value) override {
        if (failure) return error(*failure);
        // Reached only without a failure, so a refused change leaves `on` as it was.
        on = value;
        return {};
    }
    bool on = false;
    std::optional<std::string> failure;
};

struct FakeDesktop {
    std::shared_ptr<FakeBadge> badge = std::make_shared<FakeBadge>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeLoginItem> login_item = std::make_shared<FakeLoginItem>();
    int menu_builds = 0;
    std::optional<std::string> menu_failure;

    // Services over these fakes, with machine-info at `machine_info`.
    std::shared_ptr<desktop::Services> services(std::filesystem::path machine_info) {
        auto s = std::make_shared<desktop::Services>();
        s->badge = badge;
        s->opener = opener;
        s->clipboard = clipboard;
        s->login_item = login_item;
        s->machine_info = std::move(machine_info);
        // The lambda holds a plain pointer to this object, so the FakeDesktop must stay in place
        // for as long as the services may rebuild menus.
        s->rebuild_menus = [this](platform::App&) -> Result<void> {
            // Counted before the failure check, so a failed rebuild counts too.
            ++menu_builds;
            if (menu_failure) return error(*menu_failure);
            return {};
        };
        return s;
    }
};

}  // namespace velmor::test
