// A fake application set up as the shell sees it after start-up: the managed state, the settings
// in a temporary folder and the main window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "menu.h"
#include "settings.h"
#include "support/fake_app.h"
#include "support/main_thread.h"
#include "support/temp_dir.h"
#include "unsaved.h"
#include "window.h"

namespace velmor::test {

struct Shell {
    // `settings` is the settings file's content, if any.
    explicit Shell(std::string_view settings = {}, bool with_window = true) {
        if (!settings.empty()) write_file(dir / "settings.json", settings);
        app.data = dir.path();
        app.manage(std::make_shared<menu::TrayMenu>());
        app.manage(std::make_shared<window::Shown>());
        app.manage(std::make_shared<unsaved::Unsaved>());
        app.manage(std::make_shared<Settings>(Settings::load(dir / "settings.json")));
        if (with_window) (void)app.build_window(config::WindowDescription{}, {});
        app.log.clear();
    }

    Settings& settings() { return app.state<Settings>(); }
    Stored stored() { return parse_stored(read_file(dir / "settings.json")).value(); }
    FakeWindow& main() { return *app.main(); }

    // The `desktop` events sent so far as "kind=value", taken out of the record.
    std::vector<std::string> take_events() {
        std::vector<std::string> out;
        for (const auto& e : app.events) {
            EXPECT_EQ(e.label, "main");
            EXPECT_EQ(e.event, "desktop");
            EXPECT_EQ(e.payload.size(), 2u);
            out.push_back(e.payload.at("kind").get<std::string>() + "=" + e.payload.at("value").dump());
        }
        app.events.clear();
        return out;
    }

    MainThread main_thread;
    TempDir dir;
    FakeApp app;
};

}  // namespace velmor::test
