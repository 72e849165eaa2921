/*
 * Exercises the commands a page can call for desktop features, with fakes standing in for the
 * system services, and the helpers that work out the device name. The Local fixture registers
 * settings, window, link and unsaved state in a fake app, and its call() sends a command through
 * the dispatcher and hands back the responder holding the value or rejection. Tests then look at
 * three places: the answer, what the fakes recorded, and files in a temporary folder. A failure
 * set on a fake shows how a system error reaches the page. Clipboard reads are answered later, so
 * they go to the dispatcher directly.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "commands.h"
#include "desktop.h"
#include "links.h"
#include "platform/host_names.h"
#include "platform/login_item.h"
#include "support/fake_app.h"
#include "support/main_thread.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"
#include "unsaved.h"
#include "window.h"

namespace velmor {
namespace {

using nlohmann::json;
using test::page_call;
using test::read_file;
using test::write_file;

// A localized name, even an empty one, takes precedence over the host name. The chosen text has
// invalid UTF-8 replaced and is trimmed and cut to 64 characters, with "Desktop" used if nothing
// is left.
TEST(DeviceName, FiveStepRule) {
    struct Case {
        const char* name;
        std::optional<std::string> localized;
        std::string host;
        std::string expected;
    };
    // With 63 letters the blank that follows is the 64th character. It survives because trimming
    // comes before cutting: trimming after the cut would leave only the 63 letters.
    const std::string a63(63, 'a');
    std::string ya70, ya64;
    // This letter takes two bytes in UTF-8, so 70 of them are 140 bytes and the expected 64 are
    // 128. A limit of 64 bytes would keep just 32 letters.
    for (int i = 0; i < 70; ++i) ya70 += "я";
    for (int i = 0; i < 64; ++i) ya64 += "я";
    // The number of U+FFFD marks depends on how far a sequence was valid: e2 82 is the start of a
    // real character and gives one, while in f0 80 80 the second byte can't follow f0, so each
    // byte gives its own. The literal "ab\xff" "cd" is split because c and d are hex digits and
    // would otherwise join the escape.
    const std::vector<Case> cases = {
        {"localized name", "Anna’s laptop", "host", "Anna’s laptop"},
        {"70 letters keep the first 64", std::string(70, 'x'), "host", std::string(64, 'x')},
        {"64 characters, not bytes", ya70, "host", ya64},
        {"blanks only", " \t\u00a0\u3000 ", "host", "Desktop"},
        {"a blank as the 64th character is kept", a63 + " bbb", "host", a63 + " "},
        {"Unicode white space trimmed at both ends", "\u2003\u00a0 Work PC\n\u2029", "host", "Work PC"},
        {"inner white space kept", "Work   PC", "host", "Work   PC"},
        {"an empty localized name does not fall back to the host name", "", "host", "Desktop"},
        {"no localized name: the host name", std::nullopt, "build-box", "build-box"},
        {"no name at all", std::nullopt, "", "Desktop"},
        {"host name with an invalid byte", std::nullopt, "ab\xff" "cd", "ab\uFFFDcd"},
        {"truncated sequence is one replacement", std::nullopt, "a\xe2\x82", "a\uFFFD"},
        {"overlong lead then continuations", std::nullopt, "\xf0\x80\x80z", "\uFFFD\uFFFD\uFFFDz"},
        {"surrogate encoded", std::nullopt, "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"four-byte character kept", std::nullopt, "pc-\xf0\x9f\x96\xa5", "pc-\U0001F5A5"},
        {"invalid bytes in the localized name", "\xc3(", "host", "\uFFFD("},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::device_name(c.localized, c.host), c.expected) << c.name;
}

// The result separates a missing key (nullopt) from a key with an empty value (""), since
// device_name treats the two differently.
TEST(MachineInfo, PrettyHostNameValue) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Rules pinned by the rows: the last assignment wins, the key must match in full, blanks
    // around the key and the = are dropped, and a quoted value may span lines. Inside double
    // quotes a backslash is removed before a quote, $ or another backslash but kept before other
    // letters, so \$c becomes $c while \e stays \e.
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=\"Anna's laptop\"\n", "Anna's laptop"},
        {"PRETTY_HOSTNAME='Say \"hi\"'", "Say \"hi\""},
        {"PRETTY_HOSTNAME=plain\\ text   \n", "plain text"},
        {"PRETTY_HOSTNAME=\"a \\\"b\\\" \\$c \\\\d \\e\"", "a \"b\" $c \\d \\e"},
        {"PRETTY_HOSTNAME=\n", ""},
        {"PRETTY_HOSTNAME=\"\"", ""},
        {"CHASSIS=laptop\nDEPLOYMENT=production\n", std::nullopt},
        {"# PRETTY_HOSTNAME=commented\n", std::nullopt},
        {"PRETTY_HOSTNAMES=other\n", std::nullopt},
        {"PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second\n", "second"},
        {"ICON_NAME=computer\n  PRETTY_HOSTNAME = spaced \nCHASSIS=vm", "spaced"},
        {"PRETTY_HOSTNAME=\"two\nlines\"\nCHASSIS=vm", "two\nlines"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::env_file_value(c.text, "PRETTY_HOSTNAME"), c.expected) << c.text;

    test::TempDir dir;
    // A file that doesn't exist counts as having no pretty name, which lets the caller fall back
    // to the host name.
    EXPECT_EQ(platform::pretty_host_name(dir / "missing"), std::nullopt);
    write_file(dir / "machine-info", "PRETTY_HOSTNAME=\"Desk 7\"\n");
    EXPECT_EQ(platform::pretty_host_name(dir / "machine-info"), "Desk 7");
}

// Gives each test its own app with the state the commands look up, a built main window and fake
// services. Derived fixtures can change the starting settings by overriding manage_settings().
class Local : public testing::Test {
protected:
    void SetUp() override {
        config::install_context(config::build_context());
        manage_settings();
        app.manage(std::make_shared<window::Shown>());
        app.manage(std::make_shared<links::Arrivals>());
        app.manage(std::make_shared<unsaved::Unsaved>());
        // Only the path is handed over; the file doesn't exist yet. Tests write machine-info later
        // and the next desktop_state call picks it up.
        services = fakes.services(dir / "machine-info");
        app.manage(services);
        ASSERT_TRUE(app.build_window(config::WindowDescription{}, {}).ok());
        // Drops what building the window logged, so a test that expects an empty log sees only its
        // own entries.
        app.log.clear();
    }

    // Loads from a file that is normally absent, which leaves the language unset. The override in
    // a derived fixture takes effect because SetUp runs after the object is fully constructed.
    virtual void manage_settings() { app.manage(std::make_shared<Settings>(Settings::load(settings_file()))); }
    std::filesystem::path settings_file() const { return dir / "settings.json"; }
    Settings& settings() { return app.state<Settings>(); }

    // A sync command: answered before the dispatcher returns.
    std::shared_ptr<test::FakeResponder> call(const std::string& name, json args = json::object()) {
        auto c = page_call(name, std::move(args));
        EXPECT_TRUE(dispatch_command(app, c.invocation)) << name;
        // Exactly one answer must be there on return. A command that answers later, such as
        // clipboard_read, would fail here and has to be dispatched directly.
        EXPECT_EQ(c.responder->answers, 1) << name;
        return c.responder;
    }

    // Members are destroyed in reverse order, so app goes first and the folder, the fakes and
    // main_thread outlive it. Keep this order when adding members.
    test::MainThread main_thread;
    test::TempDir dir;
    test::FakeDesktop fakes;
    std::shared_ptr<desktop::Services> services;
    test::FakeApp app;
};

TEST_F(Local, DesktopStateRecord) {
    write_file(dir / "machine-info", "PRETTY_HOSTNAME=\"Work laptop\"\n");
    settings().set_do_not_disturb(true);
    settings().set_zoom(1.25);
    app.state<window::Shown>().visible = true;
    fakes.login_item->on = true;

    auto r = call("desktop_state");
    ASSERT_TRUE(r->value);
    const std::string version = config::context().package.version.to_string();
    // Comparing the text pins the order of the keys as well as their values.
    EXPECT_EQ(r->value->dump(), R"({"visible":true,"fullscreen":false,"doNotDisturb":true,"autostart":true,)"
                                R"("updates":false,"zoom":1.25,"version":")" +
                                    version + R"(","deviceName":"Work laptop"})");
    EXPECT_EQ(version, "0.1.0");
}

// Bad values and failing services must degrade single fields instead of rejecting the whole
// record: JSON has no NaN, so zoom becomes null, and a failing login item reads as autostart off.
TEST_F(Local, DesktopStateNeverFails) {
    settings().set_zoom(std::nan(""));
    fakes.login_item->failure = "no autostart folder";
    auto r = call("desktop_state");
    EXPECT_EQ((*r->value)["zoom"], nullptr);
    EXPECT_EQ((*r->value)["autostart"], false);

    // Without machine-info the host name is the device name.
    const std::string host = platform::host_name();
    // An empty host name would turn the expected value into "Desktop", and the fallback to the
    // host name would no longer be tested.
    ASSERT_FALSE(host.empty());
    EXPECT_EQ((*r->value)["deviceName"], desktop::device_name(std::nullopt, host));

    // An empty pretty name is a name: "Desktop", not the host name.
    write_file(dir / "machine-info", "PRETTY_HOSTNAME=\n");
    // The name is read again on each call, so the file written just above already counts.
    EXPECT_EQ((*call("desktop_state")->value)["deviceName"], "Desktop");
}

// A positive count is passed on as it is, with no upper cap (120 stays 120), while zero and
// negative counts reach the badge as nullopt.
TEST_F(Local, SetBadge) {
    struct Case {
        std::int64_t count;
        std::optional<std::int64_t> shown;
    };
    for (auto [count, shown] : std::vector<Case>{{3, 3}, {0, std::nullopt}, {-5, std::nullopt}, {120, 120}}) {
        fakes.badge->counts.clear();
        EXPECT_EQ(call("set_badge", {{"count", count}})->value, nullptr);
        // One entry means the badge was set once per command, also when the count is zero or
        // below.
        EXPECT_EQ(fakes.badge->counts, (std::vector<std::optional<std::int64_t>>{shown})) << count;
    }

    fakes.badge->failure = "the session bus is gone";
    EXPECT_EQ(call("set_badge", {{"count", 1}})->rejection, "the session bus is gone");

    // Without a main window there is nothing to badge.
    test::FakeApp bare;
    // Shares the fixture's services, so a badge call made through this app would still show up in
    // fakes.badge->counts.
    bare.manage(services);
    fakes.badge->failure.reset();
    fakes.badge->counts.clear();
    auto c = page_call("set_badge", {{"count", 4}});
    // call() is tied to the fixture's own app, so this one is dispatched by hand.
    ASSERT_TRUE(dispatch_command(bare, c.invocation));
    EXPECT_EQ(c.responder->value, nullptr);
    EXPECT_TRUE(fakes.badge->counts.empty());
}

// Takes the system's language at run time, so the test holds whatever the locale of the machine.
// Choosing the language already in effect leaves the setting unset and creates no settings file.
TEST_F(Local, SetLanguageEqualToTheSystemsStoresAndRebuildsNothing) {
    const auto system = std::string(to_string(language::of_system()));
    EXPECT_EQ(call("set_language", {{"language", system}})->value, nullptr);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    EXPECT_EQ(fakes.menu_builds, 0);
    EXPECT_EQ(settings().snapshot().language, std::nullopt);
}

// Starts from a known stored language, so the outcome doesn't depend on the system's.
class StoredRussian : public Local {
protected:
    void manage_settings() override {
        // The file has to be written before the base method loads it; afterwards the Settings
        // object would already hold an unset language.
        write_file(settings_file(), R"({"language":"ru"})");
        Local::manage_settings();
    }
};

TEST_F(StoredRussian, SetLanguageStoresAndRebuildsTheMenus) {
    auto rejected = call("set_language", {{"language", "de"}});
    EXPECT_EQ(rejected->rejection,
              "invalid args `language` for command `set_language`: unknown variant `de`, expected `ru` or `en`");
    // The argument is refused before anything changes: the file keeps its exact text and the menus
    // aren't rebuilt.
    EXPECT_EQ(read_file(settings_file()), R"({"language":"ru"})");
    EXPECT_EQ(fakes.menu_builds, 0);

    EXPECT_EQ(call("set_language", {{"language", "ru"}})->value, nullptr);
    EXPECT_EQ(fakes.menu_builds, 0);

    EXPECT_EQ(call("set_language", {{"language", "en"}})->value, nullptr);
    // Loads the file afresh to prove that the choice reached the disk and not just the settings in
    // memory.
    EXPECT_EQ(Settings::load(settings_file()).snapshot().language, Language::en);
    EXPECT_EQ(fakes.menu_builds, 1);

    // A failed rebuild is the answer; the language stays stored.
    fakes.menu_failure = "the menu bar cannot be built";
    EXPECT_EQ(call("set_language", {{"language", "ru"}})->rejection, "the menu bar cannot be built");
    EXPECT_EQ(Settings::load(settings_file()).snapshot().language, Language::ru);
    // The failed attempt is counted too. The language is stored before the rebuild, which is why
    // the file already says ru.
    EXPECT_EQ(fakes.menu_builds, 2);
}

// The text is first parsed and normalized as a URL, then its scheme is checked, and the opener
// gets the normalized form, not the text the page sent.
TEST_F(Local, OpenExternal) {
    struct Case {
        std::string url;
        std::optional<std::string> opened;  // what the system opener is given
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"HTTPS://x", "https://x/", std::nullopt},
        // What a browser takes: raw blanks and non-ASCII text encoded, an international host in
        // its ASCII form.
        {"https://example.com/пример?q=да", "https://example.com/%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80?q=%D0%B4%D0%B0",
         std::nullopt},
        {"https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/", std::nullopt},
        {"tel:+7 999 123-45-67", "tel:+7%20999%20123-45-67", std::nullopt},
        {"  https://x/a b  ", "https://x/a%20b", std::nullopt},
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c", std::nullopt},
        {"mailto:team@example.com", "mailto:team@example.com", std::nullopt},
        {"tel:+15551234", "tel:+15551234", std::nullopt},
        {"Tg://resolve?domain=velmor", "tg://resolve?domain=velmor", std::nullopt},
        {"whatsapp://send?phone=1", "whatsapp://send?phone=1", std::nullopt},
        {"ftp://x", std::nullopt, "ftp: links are not opened"},
        {"file:///etc/passwd", std::nullopt, "file: links are not opened"},
        {"javascript:alert(1)", std::nullopt, "javascript: links are not opened"},
        {"httpx://x", std::nullopt, "httpx: links are not opened"},
        {"example.com/path", std::nullopt, "relative URL without a base"},
        {"/projects/1", std::nullopt, "relative URL without a base"},
        {"", std::nullopt, "relative URL without a base"},
    };
    for (const auto& c : cases) {
        // The opener's record grows with each opened link, so it is emptied to compare one row at
        // a time.
        fakes.opener->opened.clear();
        auto r = call("open_external", {{"url", c.url}});
        EXPECT_EQ(r->rejection, c.error) << c.url;
        // A refused link must leave the record empty; an error answer alone wouldn't show that
        // nothing was opened.
        EXPECT_EQ(fakes.opener->opened, c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{})
            << c.url;
    }

    // What a browser refuses.
    for (const char* text : {"https://a b/", "https://[::1/", "https://x:99999/"}) {
        // The three inputs have a blank in the host, an unclosed IPv6 bracket and a port above
        // 65535.
        auto bad = call("open_external", {{"url", text}});
        ASSERT_TRUE(bad->rejection) << text;
        // rfind with position 0 is a prefix test, which leaves the parser's own wording after it
        // free to change.
        EXPECT_EQ(bad->rejection->rfind("invalid URL: ", 0), 0u) << *bad->rejection;
        EXPECT_TRUE(fakes.opener->opened.empty()) << text;
    }

    fakes.opener->failure = "no application handles https";
    EXPECT_EQ(call("open_external", {{"url", "https://x/"}})->rejection, "no application handles https");
    // Links meant for other programs must not end up among the app's own arrivals, not even after
    // a failed open.
    EXPECT_TRUE(app.state<links::Arrivals>().take_links().empty());
    EXPECT_TRUE(app.log.empty());
}

// Links with the velmor scheme never reach the system opener. They are queued for the page to
// take, in order and normalized (VELMOR becomes velmor), and the main window is shown.
TEST_F(Local, OpenExternalHandsOwnLinksToTheDeepLinkHandler) {
    EXPECT_EQ(call("open_external", {{"url", "velmor://invite/abc?x=1"}})->value, nullptr);
    EXPECT_EQ(call("open_external", {{"url", "VELMOR://join"}})->value, nullptr);
    EXPECT_EQ(app.state<links::Arrivals>().take_links(), (std::vector<std::string>{"velmor://invite/abc?x=1", "velmor://join"}));
    EXPECT_TRUE(app.main()->visible);
    EXPECT_TRUE(fakes.opener->opened.empty());
}

TEST_F(Local, AutostartEntry) {
    const auto folder = dir / "config" / "autostart";
    // The blank, the $ and the % each need their own treatment on the Exec line of a desktop
    // entry.
    const auto program = dir / "My Apps" / "velmor$1 100%";
    // Replaces the fake with the real file-based login item. The app holds the same services
    // object, so the commands see the change at once.
    services->login_item = platform::xdg_autostart(folder, "app.velmor.desktop.desktop", "Velmor", program);
    const auto entry = folder / "app.velmor.desktop.desktop";

    EXPECT_EQ((*call("desktop_state")->value)["autostart"], false);
    // The test doesn't make config/autostart itself, so turning autostart on has to create the
    // folders as well.
    EXPECT_EQ(call("set_autostart", {{"on", true}})->value, nullptr);
    EXPECT_EQ((*call("desktop_state")->value)["autostart"], true);
    const std::string text = read_file(entry);
    // The path is put in double quotes, % is doubled, and $ is escaped twice, once for the quoting
    // and once for the file's string format, so two backslashes stand before it in the file.
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Velmor\nExec=\"" + (dir / "My Apps").string() +
                        "/velmor\\\\$1 100%%\" --hidden\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");

    // The desktop's settings turn an entry off without removing it.
    for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        std::string edited = text;
        // 31 is the length of the replaced line with its newline. Each round edits a fresh copy of
        // text, so the two ways of turning an entry off are tested separately.
        edited.replace(edited.find("X-GNOME-Autostart-enabled=true\n"), 31, off);
        write_file(entry, edited);
        EXPECT_EQ((*call("desktop_state")->value)["autostart"], false) << off;
    }
    // An entry that exists but is turned off must be made active again, so the presence of the
    // file isn't enough to skip the work.
    EXPECT_EQ(call("set_autostart", {{"on", true}})->value, nullptr);
    EXPECT_EQ((*call("desktop_state")->value)["autostart"], true);

    EXPECT_EQ(call("set_autostart", {{"on", false}})->value, nullptr);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ((*call("desktop_state")->value)["autostart"], false);
    // Turning it off once more, with the entry already gone, is still a success.
    EXPECT_EQ(call("set_autostart", {{"on", false}})->value, nullptr);

    // A file where the folder should be: the manager's error is the answer.
    write_file(dir / "blocked", "");
    // blocked is an ordinary file, so no folder can be created beneath it.
    services->login_item = platform::xdg_autostart(dir / "blocked" / "autostart", "x.desktop", "Velmor", program);
    auto r = call("set_autostart", {{"on", true}});
    ASSERT_TRUE(r->rejection);
    EXPECT_NE(r->rejection->find("cannot create folder"), std::string::npos) << *r->rejection;
}

// Taking returns the whole queue in order of arrival and empties it, so a second call gives an
// empty array and not null. Links and opened paths are kept apart: taking the links leaves the
// opened path waiting.
TEST_F(Local, ArrivalsAreTakenWhole) {
    auto& arrivals = app.state<links::Arrivals>();
    arrivals.push_link("velmor://a");
    arrivals.push_link("velmor://b");
    arrivals.push_opened("/projects/5/inbox");
    EXPECT_EQ(call("take_links")->value, nlohmann::ordered_json({"velmor://a", "velmor://b"}));
    EXPECT_EQ(call("take_links")->value, nlohmann::ordered_json::array());
    EXPECT_EQ(call("take_opened")->value, nlohmann::ordered_json({"/projects/5/inbox"}));
    EXPECT_EQ(call("take_opened")->value, nlohmann::ordered_json::array());
}

TEST_F(Local, SetUnsaved) {
    // Refers to the flag inside the managed state, so it shows the effect of each call below.
    auto& flag = app.state<unsaved::Unsaved>().unsaved;
    EXPECT_EQ(call("set_unsaved", {{"on", true}})->value, nullptr);
    EXPECT_TRUE(flag);
    // Setting the same value again must keep it; the command neither toggles nor counts.
    EXPECT_EQ(call("set_unsaved", {{"on", true}})->value, nullptr);
    EXPECT_TRUE(flag);
    EXPECT_EQ(call("set_unsaved", {{"on", false}})->value, nullptr);
    EXPECT_FALSE(flag);
}

// The clipboard answers from the system's callback, after the dispatcher has returned.
TEST_F(Local, ClipboardAnswersWhenTheSystemDoes) {
    // Writing is answered before the dispatcher returns, so call() can be used; only reading waits
    // for the system.
    EXPECT_EQ(call("clipboard_write", {{"text", "Привет"}})->value, nullptr);
    EXPECT_EQ(fakes.clipboard->text, "Привет");

    auto read = page_call("clipboard_read");
    ASSERT_TRUE(dispatch_command(app, read.invocation));
    // No answer yet: the read is pending until answer_reads() plays the part of the system's
    // callback.
    EXPECT_EQ(read.responder->answers, 0);
    fakes.clipboard->answer_reads();
    EXPECT_EQ(read.responder->value, "Привет");

    // With no text on the clipboard the read is rejected with a message, so the page can tell this
    // from an empty string.
    fakes.clipboard->text.reset();
    auto empty = page_call("clipboard_read");
    ASSERT_TRUE(dispatch_command(app, empty.invocation));
    fakes.clipboard->answer_reads();
    EXPECT_EQ(empty.responder->rejection, "the clipboard holds no text");
}

}  // namespace
}  // namespace velmor
