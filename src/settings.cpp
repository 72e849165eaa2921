/*
 * Keeps the settings in memory behind a lock and as a small JSON record on disk. Loading passes
 * the file's bytes through a strict parser: one bad value rejects the whole record and the
 * defaults stand, while unknown keys are stepped over. Getters copy a value out under the lock.
 * Setters change the value in memory and, still under the lock, write the whole record again, so
 * the file follows each change at once.
 */
#include "settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ascii.h"
#include "platform/locale.h"

namespace velmor {

// These texts go into the file and come back through language_from, so the two must agree: a text
// it does not know makes the parser reject the whole record.
std::string_view to_string(Language l) { return l == Language::ru ? "ru" : "en"; }

std::optional<Language> language_from(std::string_view text) {
    if (text == "ru") return Language::ru;
    if (text == "en") return Language::en;
    return std::nullopt;
}

// Looks at the first two characters alone, so `ru` and `ru_RU.UTF-8` both give Russian. A missing
// locale, one too short to index, such as `C`, or another language gives English.
Language language_of_locale(const std::optional<std::string>& locale) {
    if (!locale || locale->size() < 2) return Language::en;
    auto a = ascii::lower((*locale)[0]);
    auto b = ascii::lower((*locale)[1]);
    return a == 'r' && b == 'u' ? Language::ru : Language::en;
}

Language language::of_system() { return language_of_locale(platform::preferred_locale()); }

namespace {

// Reads the settings record through SAX events, so that duplicate keys are seen (a DOM keeps
// only the last) and hostile nesting costs no memory: skipped values are only counted.
class StoredReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit StoredReader(Stored& out) : out_(out) {}

    bool null() override { return scalar(Value::null_v, {}); }
    bool boolean(bool v) override { return scalar(Value::bool_v, Scalar{.b = v}); }
    // Whole numbers arrive through events of their own; turning them into doubles here lets
    // `"zoom": 1` pass like `1.0`.
    bool number_integer(number_integer_t v) override { return scalar(Value::number_v, Scalar{.d = double(v)}); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Value::number_v, Scalar{.d = double(v)}); }
    bool number_float(number_float_t v, const string_t&) override {
        return scalar(Value::number_v, Scalar{.d = v});
    }
    bool string(string_t& v) override { return scalar(Value::string_v, Scalar{.s = &v}); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    // The outermost container fixes which form is read: an object with named fields, or an array
    // with the fields by position. Later containers are values inside it and go to nested().
    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            ++depth_;
            shape_ = Shape::object;
            return true;
        }
        return nested();
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            ++depth_;
            shape_ = Shape::array;
            return true;
        }
        return nested();
    }
    bool end_array() override { return leave(); }

    bool key(string_t& k) override {
        // Keys inside skipped values are ignored, so duplicates there do no harm. In the outer
        // object an unknown key given twice fails too.
        if (depth_ != 1) return true;
        if (!seen_.insert(k).second) return fail("duplicate key `" + k + "`");
        field_ = field_of(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // Keeps a reason already recorded, so that the first failure is the one reported.
        if (error_.empty()) error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    enum class Shape { none, object, array };
    enum class Field { language, do_not_disturb, tray_explained, zoom, other };
    enum class Value { null_v, bool_v, number_v, string_v, compound };
    // Carries no tag: the Value passed beside it tells which member may be read. The string
    // pointer is good only during the event that brought it.
    union Scalar {
        bool b;
        double d;
        std::string* s;
    };

    static Field field_of(std::string_view k) {
        if (k == "language") return Field::language;
        if (k == "do_not_disturb") return Field::do_not_disturb;
        if (k == "tray_explained") return Field::tray_explained;
        if (k == "zoom") return Field::zoom;
        return Field::other;
    }

    bool fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    // Refuses a container where a known setting belongs; under an unknown key it is entered and
    // its contents skipped. The array form counts the value first, hence index_ - 1: in `["ru",
    // []]` the inner array raises index_ from 1 to 2 and is checked as position 1, do_not_disturb,
    // which fails.
    bool nested() {
        if (depth_ == 1 && shape_ == Shape::array && index_++ >= 4)
            return fail("more than four values in the settings array");
        if (depth_ == 1 && current_at(shape_ == Shape::array ? index_ - 1 : 0) != Field::other)
            return fail("a setting holds an object or array");
        ++depth_;
        return true;
    }

    bool leave() {
        --depth_;
        return true;
    }

    Field current() { return current_at(index_); }
    // The field of the value at `index` of the array form, or the object form's current key.
    Field current_at(std::size_t index) const {
        if (shape_ == Shape::object) return field_;
        // Positions are the meaning of the array form, so reordering these would misread such a
        // record. A shorter array leaves the remaining fields at their defaults.
        static constexpr std::array order{Field::language, Field::do_not_disturb, Field::tray_explained,
                                          Field::zoom};
        return index < order.size() ? order[index] : Field::other;
    }

    bool scalar(Value kind, Scalar v) {
        if (depth_ == 0) return fail("the settings are not an object");
        if (depth_ > 1) return true;
        // Taken before the counter moves on. For `["ru", true, false, 1.25]` the indexes 0 to 3
        // pick language to zoom and index_ ends at 4, so a fifth value fails below.
        Field f = current();
        if (shape_ == Shape::array && index_++ >= 4) return fail("more than four values in the settings array");
        switch (f) {
            case Field::language:
                if (kind == Value::null_v) {
                    // Null means no language was chosen; Settings::language then asks the system.
                    out_.language.reset();
                    return true;
                }
                if (kind == Value::string_v) {
                    if (auto l = language_from(*v.s)) {
                        out_.language = l;
                        return true;
                    }
                    return fail("unknown language `" + *v.s + "`");
                }
                return fail("`language` is not a text");
            case Field::do_not_disturb:
            case Field::tray_explained:
                if (kind != Value::bool_v) return fail("a flag is not a boolean");
                (f == Field::do_not_disturb ? out_.do_not_disturb : out_.tray_explained) = v.b;
                return true;
            case Field::zoom:
                if (kind != Value::number_v) return fail("`zoom` is not a number");
                if (!std::isfinite(v.d)) return fail("`zoom` is out of range");
                out_.zoom = v.d;
                return true;
            case Field::other:
                return true;
        }
        return true;
    }

    // Filled while parsing goes on, so after a failure it may hold some fields of a bad record;
    // parse_stored hands it out only on success.
    Stored& out_;
    Shape shape_ = Shape::none;
    // Set by the last key of the outer object and left alone by keys deeper down.
    Field field_ = Field::other;
    std::size_t index_ = 0;
    // Containers now open: 1 means directly among the settings, more means inside a skipped value.
    std::size_t depth_ = 0;
    std::set<std::string, std::less<>> seen_;
    std::string error_;
};

// Shortest text that reads back to the same double, always with a fraction part.
std::string zoom_text(double z) {
    if (!std::isfinite(z)) return "null";
    std::array<char, 32> buf{};
    // to_chars ignores the locale, so the decimal mark is a point, as JSON requires.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), z);
    std::string s(buf.data(), end);
    // The fraction goes before an exponent: `1` becomes `1.0` and `1e+30` becomes `1.0e+30`, while
    // `1.25` stays as it is.
    if (s.find('.') == std::string::npos) {
        auto e = s.find('e');
        s.insert(e == std::string::npos ? s.size() : e, ".0");
    }
    return s;
}

std::string os_error(const std::string& what, const std::filesystem::path& p, int err) {
    return what + " " + p.string() + ": " + std::strerror(err);
}

Result<void> write_synced(const std::filesystem::path& p, const std::string& bytes) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return error(os_error("cannot write", p, errno));
    std::size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int e = errno;
            ::close(fd);
            return error(os_error("cannot write", p, e));
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return error(os_error("cannot sync", p, e));
    }
    if (::close(fd) != 0) return error(os_error("cannot write", p, errno));
    return {};
}

// Makes the rename itself durable, as far as possible: failures are ignored, since the new file is
// already in place. An empty path, from a bare file name, means the current folder.
void sync_folder(const std::filesystem::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<Stored> parse_stored(std::string_view bytes) {
    // The JSON reader would step over a byte order mark; a settings file never starts with one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return error("the settings start with a byte order mark");
    Stored s;
    StoredReader reader(s);
    // The last argument demands that nothing but whitespace follows the record.
    bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::json,
                                        true);
    if (!ok) return error(reader.error().empty() ? "invalid settings" : reader.error());
    return s;
}

// Built by hand without escaping, which holds because the values are fixed words and numbers. The
// key names must match those in StoredReader::field_of.
std::string serialize_stored(const Stored& s) {
    std::string out = "{\n  \"language\": ";
    out += s.language ? "\"" + std::string(to_string(*s.language)) + "\"" : "null";
    out += ",\n  \"do_not_disturb\": ";
    out += s.do_not_disturb ? "true" : "false";
    out += ",\n  \"tray_explained\": ";
    out += s.tray_explained ? "true" : "false";
    out += ",\n  \"zoom\": " + zoom_text(s.zoom) + "\n}";
    return out;
}

// Never fails: with a missing, unreadable or rejected file the settings start from the defaults,
// and the file stays untouched until a setter runs.
Settings Settings::load(std::filesystem::path path) {
    Stored stored;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.good() || in.eof()) {
            if (auto parsed = parse_stored(bytes.view())) stored = *parsed;
        }
    }
    return Settings(std::move(path), stored);
}

Language Settings::language() const {
    std::lock_guard g(lock_);
    // The system's language is asked for on each call and not stored, so an unset choice keeps
    // following it.
    return stored_.language ? *stored_.language : language::of_system();
}
bool Settings::do_not_disturb() const {
    std::lock_guard g(lock_);
    return stored_.do_not_disturb;
}
bool Settings::tray_explained() const {
    std::lock_guard g(lock_);
    return stored_.tray_explained;
}
double Settings::zoom() const {
    std::lock_guard g(lock_);
    return stored_.zoom;
}
Stored Settings::snapshot() const {
    std::lock_guard g(lock_);
    return stored_;
}

template <class F>
void Settings::update(F&& change) {
    // Held across the save as well, so two setters cannot write the same temporary file at once;
    // getters wait meanwhile.
    std::lock_guard g(lock_);
    change(stored_);
    // A failed save is only reported: the new value stays in force in memory, and the next change
    // tries to write everything again.
    if (auto saved = save(); !saved) {
        std::string line = "settings are not saved: " + saved.error() + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

void Settings::set_language(Language l) {
    update([&](Stored& s) { s.language = l; });
}
void Settings::set_do_not_disturb(bool on) {
    update([&](Stored& s) { s.do_not_disturb = on; });
}
void Settings::set_tray_explained() {
    update([](Stored& s) { s.tray_explained = true; });
}
void Settings::set_zoom(double zoom) {
    update([&](Stored& s) { s.zoom = zoom; });
}

// Written to a synced sibling file that is renamed over the old one, and the folder synced after,
// so that a crash leaves either the old file or the new one, never a torn one.
Result<void> Settings::save() const {
    auto parent = path_.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        // The code is checked rather than the return value, which is also false when the folder
        // already exists.
        if (ec) return error("cannot create folder " + parent.string() + ": " + ec.message());
    }
    auto tmp = path_;
    // `settings.json` gives `settings.tmp` in the same folder, because rename cannot cross file
    // systems. One left by a failed attempt is truncated by the next.
    tmp.replace_extension("tmp");
    if (auto w = write_synced(tmp, serialize_stored(stored_)); !w) return w;
    if (::rename(tmp.c_str(), path_.c_str()) != 0) return error(os_error("cannot replace", path_, errno));
    sync_folder(parent);
    return {};
}

}  // namespace velmor
