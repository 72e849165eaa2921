/*
 * Pins the values of the built-in configuration and checks version parsing, version ordering and
 * the decision whether updates are configured. The configuration cases each build a fresh context
 * and compare its fields with literals, so an intended change of a value has to be made here too.
 * The version and update cases run tables of inputs through SemVer and updates::configured. The
 * context's own plugins object is also the first row of the update table, so that decision is
 * checked against real settings as well as made-up ones.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "updates.h"

namespace velmor {
namespace {

TEST(Config, Identity) {
    auto c = config::build_context();
    EXPECT_EQ(c.product_name, "Velmor");
    EXPECT_EQ(c.version, (config::SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(c.version.to_string(), "0.1.0");
    EXPECT_EQ(c.identifier.size(), 18u);
    EXPECT_EQ(c.package.package_name, "velmor-desktop");
    EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/icon.icns",
                                                        "icons/icon.ico"}));
    EXPECT_EQ(c.default_window_icon.width, 32);
    EXPECT_EQ(c.default_window_icon.height, 32);
    // Four bytes per pixel: 32 x 32 x 4 = 4096 here and 44 x 44 x 4 = 7744 for the tray icon, so a
    // size changes together with its width and height.
    EXPECT_EQ(c.default_window_icon.size, 4096u);
    EXPECT_EQ(images::tray_icon.size, 7744u);
    EXPECT_EQ(images::tray_icon.width, 44);
}

TEST(Config, WindowDescription) {
    auto c = config::build_context();
    // Ends the test on a wrong count, because windows[0] would be out of range in an empty list.
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_FALSE(w.create);
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(w.title, "Velmor");
    EXPECT_EQ(w.size.width, 1280);
    EXPECT_EQ(w.size.height, 820);
    EXPECT_EQ(w.min_size.width, 960);
    EXPECT_EQ(w.min_size.height, 640);
    EXPECT_TRUE(w.center);
    EXPECT_EQ(w.theme, "light");
    EXPECT_EQ(w.background_throttling, "disabled");
    EXPECT_EQ(w.additional_browser_args.size(), 271u);
}

TEST(Config, ContentSecurityPolicy) {
    auto c = config::build_context();
    EXPECT_EQ(c.csp.size(), 13u);
    EXPECT_EQ(c.csp.at("connect-src").size(), 66u);
    EXPECT_EQ(c.csp.at("img-src"), "'self' data: blob: " + config::api_origin());
    EXPECT_EQ(c.csp.at("media-src"), c.csp.at("img-src"));
    EXPECT_EQ(c.csp.at("style-src"), "'self' 'unsafe-inline'");
    EXPECT_EQ(c.csp_exempt, std::vector<std::string>{"style-src"});
    // The whole dump is compared, so an added key or a changed key order fails as well as a
    // changed value.
    EXPECT_EQ(c.plugins.dump(),
              R"({"deep-link":{"desktop":{"schemes":["velmor"]}},"updater":{"endpoints":[],"pubkey":"","windows":{"installMode":"passive"}}})");
}

TEST(SemVer, Parse) {
    EXPECT_EQ(config::SemVer::parse("1.2.3-beta.1+build.5")->to_string(), "1.2.3-beta.1+build.5");
    EXPECT_EQ(config::SemVer::parse("10.20.30")->major, 10u);
    // Covers too few and too many parts, a leading zero in a number or numeric pre-release part
    // (01.2.3, 1.2.3-01), a letter in place of a number, and a - or + with nothing after it.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "v1.2.3"})
        EXPECT_FALSE(config::SemVer::parse(bad)) << bad;
}

TEST(SemVer, Precedence) {
    auto v = [](const char* text) { return *config::SemVer::parse(text); };
    const std::vector<const char*> rising = {"0.9.9",          "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                             "1.0.0-beta",     "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                                             "1.0.0",          "1.0.1",        "1.2.0",         "1.10.0",
                                             "2.0.0-0.3.7",    "2.0.0-x.7.z",  "2.0.0"};
    // Compares each pair both ways, and each version with itself, against the order of the
    // indexes. For example beta.2 (index 5) must come before beta.11 (index 6), which holds only
    // if numeric parts compare as numbers, not as text.
    for (std::size_t i = 0; i < rising.size(); ++i)
        for (std::size_t j = 0; j < rising.size(); ++j)
            EXPECT_EQ(v(rising[i]).precedence(v(rising[j])), i <=> j) << rising[i] << " vs " << rising[j];
    // Build metadata is ignored.
    EXPECT_EQ(v("1.0.0+x").precedence(v("1.0.0")), std::weak_ordering::equivalent);
    EXPECT_EQ(v("1.0.0-rc.1+a").precedence(v("1.0.0-rc.1+b")), std::weak_ordering::equivalent);
}

TEST(Updates, Configured) {
    using nlohmann::json;
    // Only a non-empty endpoints array together with a non-empty string pubkey gives true. Wrong
    // types and missing keys must give false, not an exception.
    const std::vector<std::pair<json, bool>> cases = {
        {config::build_context().plugins, false},
        {json::parse(R"({"updater":{"endpoints":["https://u"],"pubkey":""}})"), false},
        {json::parse(R"({"updater":{"endpoints":[],"pubkey":"k"}})"), false},
        {json::parse(R"({"updater":{"endpoints":["https://u"],"pubkey":"k"}})"), true},
        {json::parse(R"({"updater":{"endpoints":"https://u","pubkey":"k"}})"), false},
        {json::parse(R"({"updater":{"endpoints":["https://u"],"pubkey":1}})"), false},
        {json::parse(R"({"updater":{"endpoints":["https://u"]}})"), false},
        {json::parse(R"({"updater":[]})"), false},
        {json::parse(R"({})"), false},
    };
    for (const auto& [plugins, expected] : cases) EXPECT_EQ(updates::configured(plugins), expected) << plugins.dump();
}

}  // namespace
}  // namespace velmor
