// The user's settings file: interface language, do-not-disturb, whether the close-to-background
// explanation was shown, and the page zoom.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace velmor {

enum class Language { ru, en };

std::string_view to_string(Language l);
// Accepts "ru" and "en" exactly.
std::optional<Language> language_from(std::string_view text);
// "ru" when the locale, lower-cased, starts with "ru"; "en" otherwise and when there is none.
Language language_of_locale(const std::optional<std::string>& locale);

namespace language {
Language of_system();
}

struct Stored {
    std::optional<Language> language;
    bool do_not_disturb = false;
    bool tray_explained = false;
    double zoom = 1.0;

    bool operator==(const Stored&) const = default;
};

// Parses the settings file's bytes; any error rejects the whole file.
Result<Stored> parse_stored(std::string_view bytes);
// The exact bytes the settings file is written with.
std::string serialize_stored(const Stored& s);

class Settings {
public:
    static Settings load(std::filesystem::path path);

    Settings(Settings&& other) noexcept : path_(std::move(other.path_)), stored_(other.stored_) {}

    Language language() const;
    bool do_not_disturb() const;
    bool tray_explained() const;
    double zoom() const;
    Stored snapshot() const;
    const std::filesystem::path& path() const { return path_; }

    void set_language(Language l);
    void set_do_not_disturb(bool on);
    void set_tray_explained();
    void set_zoom(double zoom);

private:
    Settings(std::filesystem::path path, Stored stored) : path_(std::move(path)), stored_(stored) {}
    template <class F>
    void update(F&& change);
    Result<void> save() const;

    std::filesystem::path path_;
    mutable std::mutex lock_;
    Stored stored_;
};

}  // namespace velmor
