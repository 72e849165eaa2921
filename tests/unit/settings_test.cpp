/*
 * Pins down how user settings are read from and written to a JSON file, and how the language is
 * picked when none is stored. Loading tests write raw bytes into a temporary folder and compare
 * the resulting snapshot; content that breaks a rule yields the defaults as a whole, not a partial
 * mix. Saving tests check serialize_stored byte for byte, then the setters, which write the file
 * at once. Language tests steer the outcome through environment variables, which belong to the
 * whole process, so a value left set reaches later tests.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/locale.h"
#include "settings.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

struct LoadCase {
    const char* name;
    std::string bytes;
    // Braced values follow the order language, do_not_disturb, tray_explained, zoom; an empty
    // language means none is stored and the system's applies.
    Stored expected;
};

// No language, both flags false and zoom 1.0: what a rejected or missing file must produce.
const Stored defaults{};

TEST(SettingsLoad, FileContents) {
    // A parser that recursed once per bracket could exhaust the stack at this depth. The first
    // text must be rejected; in the second the deep value sits under an unknown key, so it must be
    // skipped and the zoom after it still read.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deep_object = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"zoom\":2}";
    // One wrong type, repeated key or stray byte discards the whole file, even when the repeated
    // key is an unknown one. Zoom is held as a double: 1e39 exceeds a float and is kept, while
    // 1e400 exceeds a double as well and is rejected. The array form assigns by position and may
    // stop early, so ["en",true] leaves tray_explained and zoom at their defaults, but an empty
    // array or a fifth value is refused.
    const std::vector<LoadCase> cases = {
        {"all keys", R"({"language":"ru","do_not_disturb":true,"tray_explained":true,"zoom":1.25})",
         {Language::ru, true, true, 1.25}},
        {"missing keys take defaults", R"({"do_not_disturb":true})", {std::nullopt, true, false, 1.0}},
        {"language null", R"({"language":null,"zoom":0.9})", {std::nullopt, false, false, 0.9}},
        {"unknown language rejects the whole file", R"({"language":"de","do_not_disturb":true,"zoom":2})", defaults},
        {"duplicate zoom", R"({"zoom":1.1,"zoom":1.25})", defaults},
        {"duplicate unknown key", R"({"theme":1,"theme":2,"zoom":1.5})", defaults},
        {"extra key skipped", R"({"theme":{"a":[1,2,{"b":null}]},"zoom":1.5})", {std::nullopt, false, false, 1.5}},
        {"integer zoom", R"({"zoom":2})", {std::nullopt, false, false, 2.0}},
        {"zoom beyond a float", R"({"zoom":1e400})", defaults},
        {"zoom is a double", R"({"zoom":1e39})", {std::nullopt, false, false, 1e39}},
        {"zoom as text", R"({"zoom":"1.5"})", defaults},
        {"flag as number", R"({"do_not_disturb":1})", defaults},
        {"array form", R"(["en",true])", {Language::en, true, false, 1.0}},
        {"array form complete", R"([null,false,true,1.1])", {std::nullopt, false, true, 1.1}},
        {"array with five values", R"([null,false,true,1.1,5])", defaults},
        {"array with an object fifth", R"([null,false,true,1.1,{}])", defaults},
        {"array with an array fifth", R"([null,false,true,1.1,[1]])", defaults},
        {"byte order mark", "\xEF\xBB\xBF{\"zoom\":1.1}", defaults},
        {"empty array", "[]", defaults},
        {"surrounding white space", " \n\t{\"zoom\":1.1}\r\n ", {std::nullopt, false, false, 1.1}},
        {"trailing garbage", R"({"zoom":1.1} x)", defaults},
        {"two values", R"({"zoom":1.1}{"zoom":1.2})", defaults},
        {"not an object", "1.5", defaults},
        {"empty file", "", defaults},
        {"binary", std::string("\x00\xff\xfe{\x01", 5), defaults},
        {"invalid UTF-8 in a key", "{\"\xff\":1,\"zoom\":1.1}", defaults},
        {"nested 100000 deep", deep, defaults},
        {"nested value 100000 deep under an extra key", deep_object, {std::nullopt, false, false, 2.0}},
        {"key match is exact", R"({"Zoom":2})", defaults},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so no file from the previous one can affect the result.
        TempDir dir;
        write_file(dir / "settings.json", c.bytes);
        EXPECT_EQ(Settings::load(dir / "settings.json").snapshot(), c.expected) << c.name;
    }
}

TEST(SettingsLoad, LargeFileStillGivesDefaults) {
    TempDir dir;
    // 50 << 20 is 52,428,800 bytes, 50 MiB of text that is not JSON.
    std::string big(50u << 20, 'a');
    write_file(dir / "settings.json", big);
    EXPECT_EQ(Settings::load(dir / "settings.json").snapshot(), defaults);
}

TEST(SettingsLoad, MissingOrUnreadableFileGivesDefaultsAndWritesNothing) {
    TempDir dir;
    auto s = Settings::load(dir / "sub" / "settings.json");
    EXPECT_EQ(s.snapshot(), defaults);
    // Loading must not create the parent folder; that waits for the first change.
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
    std::filesystem::create_directories(dir / "settings.json");  // a folder is unreadable as a file
    EXPECT_EQ(Settings::load(dir / "settings.json").snapshot(), defaults);
}

TEST(SettingsSave, ExactBytes) {
    // The bytes fix the key order, the two-space indent, an explicit null for an unset language
    // and the absence of a newline at the end.
    const std::vector<std::pair<Stored, std::string>> cases = {
        {{std::nullopt, false, true, 1.0},
         "{\n  \"language\": null,\n  \"do_not_disturb\": false,\n  \"tray_explained\": true,\n  \"zoom\": 1.0\n}"},
        {{Language::ru, true, false, 1.25},
         "{\n  \"language\": \"ru\",\n  \"do_not_disturb\": true,\n  \"tray_explained\": false,\n  \"zoom\": 1.25\n}"},
        {{Language::en, false, false, 0.9},
         "{\n  \"language\": \"en\",\n  \"do_not_disturb\": false,\n  \"tray_explained\": false,\n  \"zoom\": 0.9\n}"},
    };
    for (const auto& [stored, bytes] : cases) EXPECT_EQ(serialize_stored(stored), bytes);
}

TEST(SettingsSave, ZoomRoundTripsInShortestFormWithAFraction) {
    // The values cover whole numbers, a fraction with no short decimal form (1/3) and very large
    // and small magnitudes. Each must parse back to exactly the same double, hence the plain
    // equality check.
    for (double z : {1.0, 2.0, 0.1, 1.1, 1.0995, 1.0 / 3.0, 3.0e38, 1e-7, 123456789.0}) {
        auto text = serialize_stored({std::nullopt, false, false, z});
        auto parsed = parse_stored(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(parsed->zoom, z) << text;
        // The search text is 8 characters long, so the rest starts at the number. Zoom is the last
        // key, which means that a point found there belongs to it; 2.0 and 1e-7 need one too.
        auto line = text.substr(text.find("\"zoom\": ") + 8);
        EXPECT_TRUE(line.find('.') != std::string::npos) << line;
    }
    // Shortest form means 0.1 is written as 0.1 and not with the 17 digits that would also
    // round-trip.
    EXPECT_NE(serialize_stored({std::nullopt, false, false, 0.1}).find("\"zoom\": 0.1\n"), std::string::npos);
}

TEST(SettingsSave, FirstChangeWritesFileThroughTemporarySibling) {
    TempDir dir;
    auto path = dir / "a" / "b" / "settings.json";
    auto s = Settings::load(path);
    // The first setter call creates the missing folders a and b along with the file.
    s.set_tray_explained();
    EXPECT_EQ(read_file(path),
              "{\n  \"language\": null,\n  \"do_not_disturb\": false,\n  \"tray_explained\": true,\n  \"zoom\": 1.0\n}");
    // The temporary file must be gone after a successful save.
    EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b" / "settings.tmp"));

    // Replaces the file behind the first object's back. The new object knows only what it loaded,
    // so tray_explained is false again in the next save, and the unknown theme key is not written
    // back.
    write_file(path, R"({"zoom":1.5,"theme":"dark"})");
    auto again = Settings::load(path);
    again.set_do_not_disturb(true);
    EXPECT_EQ(read_file(path),
              "{\n  \"language\": null,\n  \"do_not_disturb\": true,\n  \"tray_explained\": false,\n  \"zoom\": 1.5\n}");
    // Each setter saves the complete state, so a fresh load sees both changes together with the
    // earlier do_not_disturb.
    again.set_language(Language::en);
    again.set_zoom(1.1);
    EXPECT_EQ(Settings::load(path).snapshot(), (Stored{Language::en, true, false, 1.1}));
}

// Tests run as root, so permission bits do not stop a write: the failures are made with files and
// folders standing where the other kind is needed.
TEST(SettingsSave, FailureIsReportedOnStandardErrorAndValueKept) {
    // arrange puts the obstacle in place and target names the settings path to load; the lambdas
    // capture nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* name;
        void (*arrange)(const std::filesystem::path& dir);
        std::filesystem::path (*target)(const std::filesystem::path& dir);
    };
    const Case cases[] = {
        {"folder where the file should be",
         [](const std::filesystem::path& d) { std::filesystem::create_directories(d / "settings.json"); },
         [](const std::filesystem::path& d) { return d / "settings.json"; }},
        {"file where the folder should be", [](const std::filesystem::path& d) { write_file(d / "data", "x"); },
         [](const std::filesystem::path& d) { return d / "data" / "settings.json"; }},
        {"folder where the temporary file should be",
         [](const std::filesystem::path& d) { std::filesystem::create_directories(d / "settings.tmp"); },
         [](const std::filesystem::path& d) { return d / "settings.json"; }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.arrange(dir.path());
        auto s = Settings::load(c.target(dir.path()));
        // Capturing starts after the load, so the text checked below comes from the failed save
        // alone.
        testing::internal::CaptureStderr();
        s.set_zoom(1.25);
        auto err = testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, which makes this a prefix test; what
        // follows the prefix varies with the cause.
        EXPECT_EQ(err.rfind("settings are not saved: ", 0), 0u) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name;
        // A failed save does not undo the change: the new zoom stays in effect in memory.
        EXPECT_EQ(s.zoom(), 1.25) << c.name;
    }
}

TEST(Language, FromLocale) {
    // Russian is chosen by language code, in either case and with any region, so ru_UA counts
    // while uk-UA does not. A text too short to hold a code, an empty one and a missing one all
    // give English.
    const std::vector<std::pair<std::optional<std::string>, Language>> cases = {
        {"ru-RU", Language::ru}, {"RU", Language::ru},       {"ru_UA", Language::ru}, {"ru", Language::ru},
        {"uk-UA", Language::en}, {"en_US.UTF-8", Language::en}, {"r", Language::en},  {std::nullopt, Language::en},
        {"", Language::en},
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(language_of_locale(locale), expected) << locale.value_or("<none>");
}

TEST(Language, OfSystemReadsTheMessageLocale) {
    // LANGUAGE takes precedence over LC_ALL, so a value inherited from the machine running the
    // tests would decide the result; emptying it leaves LC_ALL in charge.
    setenv("LANGUAGE", "", 1);
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(language::of_system(), Language::ru);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(language::of_system(), Language::en);
    unsetenv("LC_ALL");
}

// The page's languages come from the same preference, as tags WebKit and the page can read.
TEST(Language, PreferredLanguagesAsTags) {
    struct Case {
        const char* language;
        const char* lc_all;
        std::vector<std::string> tags;
    };
    // Underscores become hyphens, the encoding and the @ modifier are dropped, and a tag with a
    // region is followed by its bare language: en_GB gives en-GB, then en. The C locale names no
    // language, hence the empty list.
    const std::vector<Case> cases = {
        {"", "ru_RU.UTF-8", {"ru-RU", "ru"}},
        {"ru:en_GB", "C.UTF-8", {"ru", "en-GB", "en"}},
        {"", "sr_RS.UTF-8@latin", {"sr-RS", "sr"}},
        {"", "C", {}},
    };
    for (const auto& c : cases) {
        setenv("LANGUAGE", c.language, 1);
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_EQ(platform::preferred_languages(), c.tags) << c.language << " / " << c.lc_all;
    }
    // Clears both variables so that the last case does not carry over into the tests that follow.
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
}

TEST(Language, StoredLanguageWinsOverTheSystem) {
    TempDir dir;
    write_file(dir / "settings.json", R"({"language":"en"})");
    // The system is set to Russian so that the two loads differ: the stored "en" must win, while
    // none.json does not exist and leaves the choice to the locale.
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(Settings::load(dir / "settings.json").language(), Language::en);
    EXPECT_EQ(Settings::load(dir / "none.json").language(), Language::ru);
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace velmor
