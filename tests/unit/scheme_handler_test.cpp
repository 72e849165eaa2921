/*
 * Exercises the registration of a link scheme against real files and the `gio` tool, with the XDG
 * folders pointed into a temporary directory. Each test enters a child process, builds an Xdg
 * there, lays out whatever entries should already exist, calls register_scheme_handler and reads
 * back what is on disk. The Xdg has to come before the first registration, because its constructor
 * sets the variables that the child process and the `gio` it starts both read. Results leave the
 * child only through its exit status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/scheme_handler.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

const std::string ID = "app.velmor.test";

// GLib reads the XDG folders once per process, so each case runs in a fresh process of this test
// program, with folders of its own; a failure there shows as a non-zero status.
#define IN_FRESH_PROCESS(body)                                                         \
    EXPECT_EXIT(                                                                       \
        {                                                                              \
            { body }                                                                   \
            std::fflush(stdout);                                                       \
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);                           \
        },                                                                             \
        testing::ExitedWithCode(0), "")

struct Xdg {
    // The last argument of setenv replaces values inherited from the user's session, which would
    // otherwise let real entries into the results.
    Xdg() {
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir / "system").c_str(), 1);
        // Only the config folder is made here. "data/applications" stays absent, so a case can
        // tell from its existence whether a user entry was written.
        fs::create_directories(dir / "config");
    }
    fs::path entry() const { return dir / "data" / "applications" / (ID + ".desktop"); }
    // What `gio mime` names as the scheme's default.
    std::string gio_default() const {
        std::string out;
        // Standard error is joined in, so a failing `gio` explains itself in the assertion's
        // message.
        if (FILE* p = popen("gio mime x-scheme-handler/velmor 2>&1", "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    // The macro's inner braces end the scope of the body before _Exit, which runs no destructors
    // itself, so this folder object is still destroyed in the child.
    test::TempDir dir;
};

platform::SchemeHandler handler(fs::path program) { return {ID, "Velmor", std::move(program), "velmor"}; }

// The space in "my apps" is what makes the quotes around the Exec path matter. Unchanged
// modification times show that the second call left both files alone.
TEST(SchemeHandler, EntryQuotedEndingInTheFieldCodeWrittenOnceAndChosen) {
    IN_FRESH_PROCESS({
        Xdg xdg;
        // GIO hides an entry whose program is missing.
        const fs::path program = xdg.dir / "my apps" / "velmor";
        test::write_file(program, "#!/bin/sh\n");
        fs::permissions(program, fs::perms::owner_all);
        EXPECT_TRUE(platform::register_scheme_handler(handler(program)).ok());
        EXPECT_EQ(test::read_file(xdg.entry()),
                  "[Desktop Entry]\nType=Application\nName=Velmor\nExec=\"" + (xdg.dir / "my apps").string() +
                      "/velmor\" %u\nMimeType=x-scheme-handler/velmor;\nTerminal=false\n");
        EXPECT_NE(xdg.gio_default().find("Default application for “x-scheme-handler/velmor”: " + ID + ".desktop"),
                  std::string::npos)
            << xdg.gio_default();

        // A second start rewrites nothing.
        const auto entry_time = fs::last_write_time(xdg.entry());
        const auto list_time = fs::last_write_time(xdg.dir / "config" / "mimeapps.list");
        EXPECT_TRUE(platform::register_scheme_handler(handler(program)).ok());
        EXPECT_EQ(fs::last_write_time(xdg.entry()), entry_time);
        EXPECT_EQ(fs::last_write_time(xdg.dir / "config" / "mimeapps.list"), list_time);
        EXPECT_FALSE(fs::exists(xdg.entry().string() + ".tmp"));

        // A moved program is written anew.
        EXPECT_TRUE(platform::register_scheme_handler(handler("/opt/velmor/velmor")).ok());
        EXPECT_NE(test::read_file(xdg.entry()).find("Exec=\"/opt/velmor/velmor\" %u\n"), std::string::npos);
    });
}

// The rival entry runs `true`, a command that exists, so GIO does not hide it. Our own entry is
// still written, but the choice in mimeapps.list is kept.
TEST(SchemeHandler, AnotherChosenHandlerStays) {
    IN_FRESH_PROCESS({
        Xdg xdg;
        test::write_file(xdg.dir / "data" / "applications" / "other.desktop",
                         "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\n"
                         "MimeType=x-scheme-handler/velmor;\n");
        test::write_file(xdg.dir / "config" / "mimeapps.list",
                         "[Default Applications]\nx-scheme-handler/velmor=other.desktop\n");
        EXPECT_TRUE(platform::register_scheme_handler(handler("/opt/velmor/velmor")).ok());
        EXPECT_TRUE(fs::exists(xdg.entry()));
        EXPECT_NE(xdg.gio_default().find(": other.desktop"), std::string::npos) << xdg.gio_default();
    });
}

// The scheme is the second of two types in the packaged entry, so it has to be found within the
// list. The differing Exec path does not matter either.
TEST(SchemeHandler, APackagedEntryMeansNoUserEntry) {
    IN_FRESH_PROCESS({
        Xdg xdg;
        test::write_file(xdg.dir / "system" / "applications" / (ID + ".desktop"),
                         "[Desktop Entry]\nType=Application\nName=Velmor\nExec=/usr/bin/velmor %u\n"
                         "MimeType=text/plain;x-scheme-handler/velmor;\n");
        EXPECT_TRUE(platform::register_scheme_handler(handler("/opt/velmor/velmor")).ok());
        EXPECT_FALSE(fs::exists(xdg.dir / "data" / "applications"));
        EXPECT_FALSE(fs::exists(xdg.dir / "config" / "mimeapps.list"));
    });
}

}  // namespace
}  // namespace velmor
