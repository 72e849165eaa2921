// Saving files: names, the draft registry and the save commands with a fake panel over real files
// in a temporary folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "commands.h"
#include "files.h"
#include "platform/main_loop.h"
#include "support/fake_app.h"
#include "support/fake_panel.h"
#include "support/temp_dir.h"

namespace velmor::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

// The expected values pin an order of steps: forbidden characters become underscores first, white
// space is trimmed next, dots last. So "\treport" keeps its tab as "_report", "../../x" turns into
// ".._.._x" and then loses only the leading dots, and ". ." ends as a single space because nothing
// trims again after the dots.
TEST(CleanName, Cases) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c", "a_b_c"},
        {"  report.pdf  ", "report.pdf"},
        {"...hidden...", "hidden"},
        {"", "file"},
        {" . ", "file"},
        {". .", " "},
        {"\treport", "_report"},
        {". word", " word"},
        {"отчёт 😀.pdf", "отчёт 😀.pdf"},
        {"../../x", "_.._x"},
        {std::string("a\0b", 3), "a_b"},
        {"\\*?\"<>|", "_______"},
        {"a\x7f\u0085\u009f" "b", "a___b"},  // DEL and the C1 controls, two bytes each in UTF-8
        {"\u00a0x\u3000", "x"},               // white space beyond ASCII is trimmed too
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(clean_name(name), expected) << name;
}

// The suffix is added to the whole path text, extension included, so "z.txt" and "z.bin" get
// different part files. A path ending in a slash gives a file named ".part" inside that folder.
TEST(CleanName, PartOf) {
    EXPECT_EQ(part_of("/x/y/z.txt"), fs::path("/x/y/z.txt.part"));
    EXPECT_EQ(part_of("/x/y/"), fs::path("/x/y/.part"));
}

class Saving : public testing::Test {
protected:
    Saving() {
        (void)app.build_window(config::WindowDescription{.label = "main"}, {});
        app.manage(drafts);
        // The cast hands the fake over as the interface, while the fixture keeps the concrete
        // pointer to set the next answer and read the proposed names.
        app.manage(std::static_pointer_cast<platform::SavePanel>(panel));
    }

    // One page call through the dispatcher; the main loop runs while it waits (the panel is
    // shown from there).
    std::shared_ptr<test::FakeResponder> call(platform::Invocation invocation) {
        auto responder = std::static_pointer_cast<test::FakeResponder>(invocation.responder);
        EXPECT_TRUE(dispatch_command(app, invocation));
        // A zero wait only polls, so the main loop stays free to show the panel. A command that
        // never answers fails here after 10 seconds instead of hanging.
        EXPECT_TRUE(platform::run_main_until([&] { return responder->wait(0ms); }, 10s));
        return responder;
    }
    // The draft id, or -1 when cancelled; the rejection fails the test.
    std::int64_t begin(const fs::path& target, std::string name = "report.pdf") {
        panel->next = target;
        auto r = call(test::page_call("save_begin", {{"name", name}}).invocation);
        EXPECT_FALSE(r->rejection) << *r->rejection;
        // Ids start at 0, so -1 cannot be mistaken for a draft.
        return r->value && !r->value->is_null() ? r->value->get<std::int64_t>() : -1;
    }
    std::optional<std::string> write(std::int64_t id, std::string_view bytes) {
        auto c = test::page_call("save_write");
        c.invocation.payload = platform::Bytes(bytes.begin(), bytes.end());
        // The payload is raw bytes and has no room for arguments, so the id travels as decimal
        // text in a header.
        c.invocation.headers["x-id"] = std::to_string(id);
        return call(std::move(c.invocation))->rejection;
    }
    // The rejection, or none when it answered null.
    std::optional<std::string> finish(std::int64_t id, bool keep) {
        auto r = call(test::page_call("save_finish", {{"id", id}, {"keep", keep}}).invocation);
        if (!r->rejection) {
            EXPECT_EQ(r->value, nullptr);
        }
        return r->rejection;
    }
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
        // Directory order is unspecified. Sorting lets tests compare the exact list, which also
        // exposes a part file left behind.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first and so destroyed last: the folder is still there while the members below are
    // torn down.
    test::TempDir dir;
    test::FakeApp app;
    std::shared_ptr<Drafts> drafts = std::make_shared<Drafts>();
    std::shared_ptr<test::FakeSavePanel> panel = std::make_shared<test::FakeSavePanel>();
};

TEST_F(Saving, IdsCountFromZeroAndTheNameIsCleaned) {
    // " a/b. " becomes " a_b. ", then "a_b." once trimmed, then "a_b" without the dot.
    EXPECT_EQ(begin(dir / "a.txt", " a/b. "), 0);
    EXPECT_EQ(begin(dir / "b.txt"), 1);
    EXPECT_EQ(panel->proposed, (std::vector<std::string>{"a_b", "report.pdf"}));
    EXPECT_EQ(finish(0, true), std::nullopt);
    EXPECT_EQ(finish(1, false), std::nullopt);
}

TEST_F(Saving, CancelAndAnUnansweredPanel) {
    panel->next.reset();
    auto r = call(test::page_call("save_begin", {{"name", "x"}}).invocation);
    EXPECT_EQ(r->value, nullptr);
    // The panel now goes away without answering. The page gets a rejection rather than waiting
    // forever, and neither this path nor a cancel may create a file.
    panel->drop = true;
    r = call(test::page_call("save_begin", {{"name", "x"}}).invocation);
    EXPECT_EQ(r->rejection, "channel closed");
    EXPECT_TRUE(listing().empty());
}

TEST_F(Saving, TheTargetAppearsWholeOnlyAtTheEnd) {
    write_file(dir / "t.bin", "old");
    auto id = begin(dir / "t.bin");
    EXPECT_EQ(write(id, "new "), std::nullopt);
    EXPECT_EQ(write(id, "bytes"), std::nullopt);
    // Bytes gather in the part file, so a reader of the target sees the old content until finish
    // puts the new one in place.
    EXPECT_EQ(read_file(dir / "t.bin"), "old");
    EXPECT_EQ(read_file(dir / "t.bin.part"), "new bytes");
    EXPECT_EQ(finish(id, true), std::nullopt);
    EXPECT_EQ(read_file(dir / "t.bin"), "new bytes");
    EXPECT_EQ(listing(), std::vector<std::string>{"t.bin"});
    // Finishing uses up the id, so a repeated finish or a late write finds no draft.
    EXPECT_EQ(finish(id, true), "no such file");
    EXPECT_EQ(write(id, "x"), "no such file");
}

TEST_F(Saving, EmptySaveAndAbandon) {
    auto id = begin(dir / "empty");
    // No write is needed for a valid save: the result is a file of zero bytes.
    EXPECT_EQ(finish(id, true), std::nullopt);
    EXPECT_EQ(read_file(dir / "empty"), "");

    write_file(dir / "kept", "old");
    id = begin(dir / "kept");
    EXPECT_EQ(write(id, "new"), std::nullopt);
    EXPECT_EQ(finish(id, false), std::nullopt);
    EXPECT_EQ(read_file(dir / "kept"), "old");
    EXPECT_EQ(listing(), (std::vector<std::string>{"empty", "kept"}));
}

TEST_F(Saving, AFailingWriteEndsTheDraft) {
    write_file(dir / "big", "old");
    auto id = begin(dir / "big");
    // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Just the soft limit is lowered, because an unprivileged process could not raise the hard
    // limit again.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 4000 bytes against a limit of 1000: the system takes at most the first 1000 and fails the
    // attempt to go on, so a partly written chunk must count as a failure.
    auto failed = write(id, std::string(4000, 'x'));
    // Limit and handler apply to the whole process, so both are restored before the checks, which
    // may have to write output themselves.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(failed, std::system_category().message(EFBIG));
    EXPECT_EQ(listing(), std::vector<std::string>{"big"});
    EXPECT_EQ(read_file(dir / "big"), "old");
    // The failed write already dropped the draft and its part file, so even abandoning it finds
    // nothing.
    EXPECT_EQ(finish(id, false), "no such file");
}

TEST_F(Saving, TwoSavesToOneTargetLeaveOneWholeContent) {
    struct Case {
        const char* name;
        bool later_finishes_first;
    };
    for (auto c : {Case{"earlier finishes first", false}, Case{"later finishes first", true}}) {
        SCOPED_TRACE(c.name);
        auto first = begin(dir / "same");
        // Both drafts share the path "same.part". The second begin puts a new file there, while
        // the first draft goes on writing to its own, now detached, file.
        auto second = begin(dir / "same");
        EXPECT_EQ(write(first, "AAAA"), std::nullopt);
        EXPECT_EQ(write(second, "BB"), std::nullopt);
        EXPECT_EQ(write(first, "AAAA"), std::nullopt);
        if (c.later_finishes_first) {
            EXPECT_EQ(finish(second, true), std::nullopt);
        }
        // In either order the earlier draft must notice that the file at the part path is not its
        // own, or it would publish "BB" as its own save.
        EXPECT_EQ(finish(first, true), "the part file was replaced by a later save");
        if (!c.later_finishes_first) {
            EXPECT_EQ(finish(second, true), std::nullopt);
        }
        EXPECT_EQ(read_file(dir / "same"), "BB");
        EXPECT_EQ(listing(), std::vector<std::string>{"same"});
        // Abandoning a superseded draft touches nothing either.
        auto third = begin(dir / "same");
        auto fourth = begin(dir / "same");
        EXPECT_EQ(finish(third, false), std::nullopt);
        EXPECT_TRUE(fs::exists(dir / "same.part"));
        EXPECT_EQ(finish(fourth, false), std::nullopt);
        // Without this the second round could pass its "BB" check on the first round's file.
        fs::remove(dir / "same");
    }
}

TEST_F(Saving, ALinkAtThePartPathIsNotWrittenThrough) {
    test::TempDir elsewhere;
    write_file(elsewhere / "precious", "keep me");
    // Opening the part path through this link would overwrite the file outside the folder, so
    // begin has to replace the link itself.
    fs::create_symlink(elsewhere / "precious", dir / "r.txt.part");
    auto id = begin(dir / "r.txt");
    EXPECT_EQ(write(id, "saved"), std::nullopt);
    EXPECT_EQ(finish(id, true), std::nullopt);
    EXPECT_EQ(read_file(elsewhere / "precious"), "keep me");
    EXPECT_EQ(read_file(dir / "r.txt"), "saved");
    EXPECT_FALSE(fs::is_symlink(dir / "r.txt.part"));
}

TEST_F(Saving, AProgramKilledMidSaveLeavesTheOldTarget) {
    write_file(dir / "k.txt", "old");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Half a save, as a program that is killed while writing leaves it.
        Drafts own;
        // SIGKILL runs no destructors, so the part file stays, unlike after an ordinary end of the
        // registry. The child leaves by _exit or by the signal and never returns into the test
        // runner.
        auto draft = own.create(dir / "k.txt");
        if (!draft || ::write(draft->file.get(), "half", 4) != 4) _exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) pause();
    }
    // With the parent's write end closed, a child that fails early makes the read return 0 and the
    // test fail instead of blocking.
    close(ready[1]);
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    // The child is gone for certain before its files are examined.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(read_file(dir / "k.txt"), "old");
    EXPECT_EQ(read_file(dir / "k.txt.part"), "half");

    // A new save starts from an empty part file, so nothing of "half" remains in the result.
    auto id = begin(dir / "k.txt");
    EXPECT_EQ(write(id, "whole"), std::nullopt);
    EXPECT_EQ(finish(id, true), std::nullopt);
    EXPECT_EQ(read_file(dir / "k.txt"), "whole");
    EXPECT_EQ(listing(), std::vector<std::string>{"k.txt"});
}

TEST(Drafts, TheEndTakesOnlyItsOwnPartFiles) {
    test::TempDir dir;
    auto mine = std::make_unique<Drafts>();
    mine->put(mine->next_id(), mine->create(dir / "a").value());
    mine->put(mine->next_id(), mine->create(dir / "b").value());
    // Another program's save to "b" replaces the part file: it is no longer ours to delete.
    Drafts other;
    auto theirs = other.create(dir / "b").value();
    // Destroying the registry deletes the part files of its unfinished drafts, but "b.part" now
    // belongs to the other registry and must survive.
    mine.reset();
    EXPECT_FALSE(fs::exists(dir / "a.part"));
    EXPECT_TRUE(fs::exists(dir / "b.part"));
    // This draft was created but never put into the registry, so id 0 is unknown there. It can
    // still be completed directly.
    EXPECT_EQ(other.take(0).error(), "no such file");
    EXPECT_TRUE(other.complete(std::move(theirs)).ok());
    EXPECT_TRUE(fs::exists(dir / "b"));
}

}  // namespace
}  // namespace velmor::files
