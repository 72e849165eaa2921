/*
 * Checks the menu bar and the tray menu in English and Russian, and what choosing an item does to
 * the window, the stored settings and the page. Built menus are nested, so flatten turns them into
 * rows of text, which are compared with rows that expected makes from the BAR and TRAY_OFF tables
 * for one language. The config context is shared state that decides whether the updates item
 * appears, so the fixture puts the default back around each test. Other tests send item ids to the
 * menu handler and read the effects from the fake app.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <tuple>

#include "config.h"
#include "menu.h"
#include "platform/main_loop.h"
#include "support/shell.h"

namespace velmor {
namespace {

using platform::MenuItem;
using Events = std::vector<std::string>;
using Log = std::vector<std::string>;

// One entry of a menu: "title" for a submenu, "-" a separator, an id for custom items, "[x]" or
// "[ ]" before the id of a check item, "std:" and a name for standard items.
using Entry = std::tuple<std::string, std::string, std::string>;  // entry, label, accelerator

// The array follows the order of the StandardItem enumerators, so a change to that enum has to be
// matched here. A value past the last name makes at() throw instead of reading beyond the array.
std::string standard_name(platform::StandardItem s) {
    constexpr std::array names{"about", "undo",       "redo",     "cut",      "copy",        "paste",
                               "select_all", "fullscreen", "minimize", "maximize", "close_window"};
    return names.at(std::size_t(s));
}

// Walks depth first: a submenu adds its title row and then its items, with no row to mark its end.
// This is why BAR can be one plain list.
void flatten(const platform::Menu& menu, std::vector<Entry>& out) {
    for (const auto& item : menu) {
        switch (item.kind) {
        case MenuItem::Kind::submenu:
            out.emplace_back("title", item.label, "");
            flatten(item.items, out);
            break;
        case MenuItem::Kind::separator: out.emplace_back("-", "", ""); break;
        case MenuItem::Kind::custom: out.emplace_back(item.id, item.label, item.accelerator); break;
        case MenuItem::Kind::check: {
            // The cast gives null when the item has no check or one of another type; such an item
            // reads as unticked.
            auto* check = dynamic_cast<test::FakeCheckItem*>(item.check.get());
            out.emplace_back((check && check->checked ? "[x] " : "[ ] ") + item.id, item.label, item.accelerator);
            break;
        }
        case MenuItem::Kind::standard:
            out.emplace_back("std:" + standard_name(item.standard), item.label, item.accelerator);
            break;
        }
    }
}

std::vector<Entry> flatten(const platform::Menu& menu) {
    std::vector<Entry> out;
    flatten(menu, out);
    return out;
}

struct Row {
    const char *entry, *en, *ru, *accelerator;
};

const std::vector<Row> BAR = {
    {"title", "Velmor", "Velmor", ""},
    {"std:about", "About Velmor", "О приложении Velmor", ""},
    {"-", "", "", ""},
    {"settings", "Settings…", "Настройки…", "CmdOrCtrl+,"},
    {"-", "", "", ""},
    {"quit", "Quit Velmor", "Выйти из Velmor", "CmdOrCtrl+Q"},
    {"title", "Edit", "Правка", ""},
    {"std:undo", "Undo", "Отменить", ""},
    {"std:redo", "Redo", "Повторить", ""},
    {"-", "", "", ""},
    {"std:cut", "Cut", "Вырезать", ""},
    {"std:copy", "Copy", "Копировать", ""},
    {"std:paste", "Paste", "Вставить", ""},
    {"std:select_all", "Select All", "Выделить всё", ""},
    {"title", "View", "Вид", ""},
    {"reload", "Reload", "Перезагрузить", "CmdOrCtrl+R"},
    {"-", "", "", ""},
    {"zoom-in", "Zoom In", "Крупнее", "CmdOrCtrl+="},
    {"zoom-out", "Zoom Out", "Мельче", "CmdOrCtrl+-"},
    {"zoom-reset", "Actual Size", "Обычный размер", "CmdOrCtrl+0"},
    {"-", "", "", ""},
    {"std:fullscreen", "Full Screen", "Во весь экран", ""},
    {"title", "Window", "Окно", ""},
    {"std:minimize", "Minimize", "Свернуть", ""},
    {"std:maximize", "Zoom", "Изменить масштаб", ""},
    {"-", "", "", ""},
    {"std:close_window", "Close Window", "Закрыть окно", ""},
};

// The tray with do-not-disturb off. The check item is at index 2, which the tests below use to
// reach it and to swap in the ticked row.
const std::vector<Row> TRAY_OFF = {
    {"open", "Open", "Открыть", ""},
    {"-", "", "", ""},
    {"[ ] quiet", "Do Not Disturb", "Не беспокоить", ""},
    {"-", "", "", ""},
    {"quit", "Quit Velmor", "Выйти из Velmor", ""},
};

std::vector<Entry> expected(const std::vector<Row>& rows, const std::string& language) {
    std::vector<Entry> out;
    // A language other than "en" takes the Russian label.
    for (const auto& r : rows) out.emplace_back(r.entry, language == "en" ? r.en : r.ru, r.accelerator);
    return out;
}

// The language goes into the JSON unescaped, so it must be a plain code. With ru and true the
// result is {"language":"ru","do_not_disturb":true}.
std::string settings_with_language(const std::string& language, bool quiet = false) {
    return R"({"language":")" + language + R"(","do_not_disturb":)" + (quiet ? "true" : "false") + "}";
}

class Menus : public testing::Test {
protected:
    // An installed context outlasts the test that set it, so the default goes in before and after.
    // Otherwise the updater configured by one test would add an item to the bar of the next.
    void SetUp() override { config::install_context(config::build_context()); }
    void TearDown() override { config::install_context(config::build_context()); }
};

TEST_F(Menus, BarAndTrayInBothLanguages) {
    for (std::string language : {"en", "ru"}) {
        test::Shell shell(settings_with_language(language));
        ASSERT_TRUE(menu::build_app_menu(shell.app).ok());
        EXPECT_EQ(flatten(shell.app.menu_bar), expected(BAR, language)) << language;
        // About is the first item of the first submenu, the std:about row of BAR.
        const auto& about = shell.app.menu_bar[0].items[0].about;
        EXPECT_EQ(about.name, "Velmor");
        EXPECT_EQ(about.version, "0.1.0");
        // The tray comes after the bar.
        EXPECT_EQ(shell.app.tray("main"), nullptr);

        ASSERT_TRUE(menu::build_tray(shell.app).ok());
        auto* tray = shell.app.fake_tray();
        ASSERT_NE(tray, nullptr);
        EXPECT_EQ(tray->icon.id, "main");
        EXPECT_EQ(tray->icon.tooltip, "Velmor");
        EXPECT_EQ(tray->icon.image.pixels, images::tray_icon.pixels);
        EXPECT_EQ(flatten(tray->icon.menu), expected(TRAY_OFF, language)) << language;
    }
}

TEST_F(Menus, UpdatesItemOnlyWhenConfigured) {
    auto ctx = config::build_context();
    ctx.plugins["updater"] = {{"pubkey", "key"}, {"endpoints", {"https://updates.example/latest.json"}}};
    // The context has to be installed before the bar is built, as the build decides whether the
    // updates item is there.
    config::install_context(ctx);
    test::Shell shell(settings_with_language("en"));
    ASSERT_TRUE(menu::build_app_menu(shell.app).ok());
    auto rows = expected(BAR, "en");
    // Offset 2 is just after the title and About rows, ahead of the first separator.
    rows.insert(rows.begin() + 2, Entry{"updates", "Check for Updates…", ""});
    EXPECT_EQ(flatten(shell.app.menu_bar), rows);
}

TEST_F(Menus, LanguageChangeRebuildsBarAndTrayKeepingTheMark) {
    test::Shell shell(settings_with_language("ru", true));
    ASSERT_TRUE(menu::build_app_menu(shell.app).ok());
    ASSERT_TRUE(menu::build_tray(shell.app).ok());
    // Copying the pointer keeps the first build's mark alive after the tray menu is replaced, so
    // its counter can still be read at the end.
    auto first_mark = shell.app.fake_tray()->icon.menu[2].check;

    shell.settings().set_language(Language::en);
    // Only build_app_menu is called after the language change, and the tray compared next has to
    // be in English too.
    ASSERT_TRUE(menu::build_app_menu(shell.app).ok());
    EXPECT_EQ(flatten(shell.app.menu_bar), expected(BAR, "en"));
    auto tray_rows = expected(TRAY_OFF, "en");
    // The switch was stored as true, so the rebuilt item must start out ticked.
    std::get<0>(tray_rows[2]) = "[x] quiet";
    EXPECT_EQ(flatten(shell.app.fake_tray()->icon.menu), tray_rows);

    // The new build's mark is the one that follows the switch.
    menu::set_do_not_disturb(shell.app, false);
    EXPECT_FALSE(dynamic_cast<test::FakeCheckItem&>(*shell.app.fake_tray()->icon.menu[2].check).checked);
    // Zero sets: neither the rebuild nor the switch wrote to the replaced mark.
    EXPECT_EQ(dynamic_cast<test::FakeCheckItem&>(*first_mark).sets, 0);
}

TEST_F(Menus, BarFailureIsReturned) {
    test::Shell shell;
    // Makes the fake app refuse the menu bar; the same text has to come back in the result.
    shell.app.menu_error = "no menu bar";
    auto r = menu::build_app_menu(shell.app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no menu bar");
}

class Quiet : public Menus {
protected:
    // This override replaces the base SetUp, so it calls it by hand to have the context in place
    // before the tray is built. A failed assertion here makes gtest skip the test body, so mark()
    // is not reached without a tray.
    void SetUp() override {
        Menus::SetUp();
        ASSERT_TRUE(menu::build_tray(shell.app).ok());
    }
    test::FakeCheckItem& mark() {
        // Looks the item up on each call, so it follows a rebuilt tray. The reference cast throws
        // if the check is not the fake one.
        return dynamic_cast<test::FakeCheckItem&>(*shell.app.fake_tray()->icon.menu[2].check);
    }
    test::Shell shell;
};

TEST_F(Quiet, ChosenTwiceReturnsTheSwitch) {
    menu::handle_menu_event(shell.app, "quiet");
    EXPECT_TRUE(shell.stored().do_not_disturb);
    EXPECT_TRUE(mark().checked);
    menu::handle_menu_event(shell.app, "quiet");
    EXPECT_FALSE(shell.stored().do_not_disturb);
    EXPECT_FALSE(mark().checked);
    // Two choices give two sets: the mark is written once for each change.
    EXPECT_EQ(mark().sets, 2);
    EXPECT_EQ(shell.take_events(), (Events{"doNotDisturb=true", "doNotDisturb=false"}));
}

TEST_F(Quiet, FromThePageSetsTheMarkOnce) {
    menu::set_do_not_disturb(shell.app, true);
    EXPECT_TRUE(shell.stored().do_not_disturb);
    EXPECT_TRUE(mark().checked);
    EXPECT_EQ(mark().sets, 1);
    EXPECT_EQ(shell.take_events(), Events{"doNotDisturb=true"});
}

TEST_F(Menus, MenuEvents) {
    struct Case {
        std::string id;
        Log log;
        Events events;
        double zoom;
        // Empty means the app was not told to exit, which differs from the status 0 that quit
        // expects.
        std::optional<int> exit;
    };
    // Each row starts from zoom 1.0, so one step gives 1.1 or 0.9. The log shows the number with
    // six decimals, the event in a short form.
    const std::vector<Case> cases = {
        {"open", {"show", "unminimize", "focus"}, {"visible=true"}, 1.0, {}},
        {"settings", {"show", "unminimize", "focus"}, {"visible=true", "settings=null"}, 1.0, {}},
        {"updates", {"show", "unminimize", "focus"}, {"visible=true", "checkUpdates=null"}, 1.0, {}},
        {"zoom-in", {"zoom 1.100000"}, {"zoom=1.1"}, 1.1, {}},
        {"zoom-out", {"zoom 0.900000"}, {"zoom=0.9"}, 0.9, {}},
        {"zoom-reset", {"zoom 1.000000"}, {"zoom=1.0"}, 1.0, {}},
        {"reload", {"reload"}, {}, 1.0, {}},
        {"quit", {}, {}, 1.0, 0},
        {"about", {}, {}, 1.0, {}},
        {"", {}, {}, 1.0, {}},
    };
    for (const auto& c : cases) {
        test::Shell shell;
        menu::handle_menu_event(shell.app, c.id);
        // Quit and reload ask first, in a task, and act on the main thread.
        platform::run_main_until([&] { return shell.app.log == c.log && shell.app.exit_status == c.exit; },
                                 std::chrono::seconds(5));
        // The result of the wait is not checked; after a timeout these comparisons fail and show
        // which value differs.
        EXPECT_EQ(shell.app.log, c.log) << c.id;
        EXPECT_EQ(shell.take_events(), c.events) << c.id;
        // Compared with no tolerance, so the zoom must be the very double written in the row.
        EXPECT_EQ(shell.settings().zoom(), c.zoom) << c.id;
        EXPECT_EQ(shell.app.exit_status, c.exit) << c.id;
    }
}

}  // namespace
}  // namespace velmor
