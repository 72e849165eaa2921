/*
 * Checks the permission table from the manifest down to the single decision. The first test looks
 * at the shape of the manifest and of the grant resolved from it; the next ones pass command
 * names, window labels and the local-origin flag to `admit` and compare the answer and its text.
 * The last one covers the pattern matching of window labels on its own.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/acl.h"

namespace velmor {
namespace {

using namespace platform::acl;

TEST(PermissionTable, ManifestAndGrant) {
    const auto& manifest = app_manifest();
    // Two permissions for each of the 33 commands, one to allow and one to deny, give 66. Adding a
    // command changes both numbers.
    ASSERT_EQ(manifest.size(), 66u);
    ASSERT_EQ(app_commands().size(), 33u);
    std::set<std::string> ids;
    for (const auto& p : manifest) {
        ids.insert(p.identifier);
        // A permission names a single command, on one side only: one allowed and none denied, or
        // the reverse.
        EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << p.identifier;
    }
    // The set drops duplicates, so equal sizes mean that no identifier occurs twice.
    EXPECT_EQ(ids.size(), 66u);
    EXPECT_TRUE(ids.count("allow-set-do-not-disturb") && ids.count("deny-set-do-not-disturb"));
    EXPECT_TRUE(std::is_sorted(app_commands().begin(), app_commands().end()));

    const auto& grant = resolved_grant();
    ASSERT_EQ(grant.size(), 37u);
    for (const auto& [key, entries] : grant) {
        EXPECT_EQ(key.second, Context::local) << key.first;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
        EXPECT_TRUE(entries[0].webviews.empty());
    }
}

TEST(PermissionTable, EveryGrantedKeyOnlyForMainOfTheLocalOrigin) {
    // Each key is tried with one thing changed at a time. The label `main2` shows that a shared
    // beginning is not enough, and the last call that the right window is still refused outside
    // the local origin.
    for (const auto& [key, entries] : resolved_grant()) {
        const auto& name = key.first;
        EXPECT_EQ(admit(name, "main", true), Admission::allowed) << name;
        EXPECT_EQ(admit(name, "other", true), Admission::refused) << name;
        EXPECT_EQ(admit(name, "main2", true), Admission::refused) << name;
        EXPECT_EQ(admit(name, "", true), Admission::refused) << name;
        EXPECT_EQ(admit(name, "main", false), Admission::refused) << name;
    }
}

TEST(PermissionTable, CallsOutsideTheGrant) {
    struct Case {
        const char* command;
        Admission admission;
        const char* text;
    };
    // Two kinds of refusal with different texts: a plain name that matches no command is not
    // found, while these plugin commands are not allowed. Names are taken as they are, so the
    // trailing space of `desktop_state ` stays and shows as two spaces in the text.
    const std::vector<Case> cases = {
        {"Zoom", Admission::not_found, "Command Zoom not found"},
        {"desktop_state ", Admission::not_found, "Command desktop_state  not found"},
        {"", Admission::not_found, "Command  not found"},
        {"plugin:opener|open_url", Admission::refused, "Command plugin:opener|open_url not allowed by ACL"},
        {"plugin:dialog|save", Admission::refused, "Command plugin:dialog|save not allowed by ACL"},
        {"plugin:clipboard-manager|read_text", Admission::refused,
         "Command plugin:clipboard-manager|read_text not allowed by ACL"},
        {"plugin:updater|check", Admission::refused, "Command plugin:updater|check not allowed by ACL"},
        {"plugin:deep-link|get_current", Admission::refused, "Command plugin:deep-link|get_current not allowed by ACL"},
        {"plugin:event|emit", Admission::refused, "Command plugin:event|emit not allowed by ACL"},
        {"plugin:resources|close", Admission::refused, "Command plugin:resources|close not allowed by ACL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(admit(c.command, "main", true), c.admission) << c.command;
        EXPECT_EQ(refusal_text(c.admission, c.command), c.text);
    }
    // Channel data is fetched without a grant.
    EXPECT_EQ(admit(CHANNEL_DATA_COMMAND, "other", false), Admission::allowed);
}

TEST(PermissionTable, WindowPatterns) {
    EXPECT_TRUE(glob_match("main", "main"));
    for (const char* label : {"Main", "main ", "mai", ""}) EXPECT_FALSE(glob_match("main", label)) << label;
    EXPECT_TRUE(glob_match("*", ""));
    // `?` stands for exactly one character, here the `i`, and `*` for the rest. In `man-2` the `?`
    // uses up the `n`, and the pattern's own `n` then meets the `-`.
    EXPECT_TRUE(glob_match("ma?n-*", "main-2"));
    EXPECT_FALSE(glob_match("ma?n-*", "man-2"));
}

}  // namespace
}  // namespace velmor
