#include "platform/login_item.h"

#include <glib.h>

#include "platform/paths.h"

namespace velmor::platform {

namespace {

class XdgAutostart : public LoginItem {
public:
    XdgAutostart(std::filesystem::path folder, std::string file_name, std::string name, std::filesystem::path program)
        : folder_(std::move(folder)), file_(folder_ / file_name), name_(std::move(name)), program_(std::move(program)) {}

    // On when the entry is there and the session would start it: the desktop's settings turn an
    // entry off with Hidden=true or X-GNOME-Autostart-enabled=false and leave the file in place.
    Result<bool> enabled() override {
        std::error_code ec;
        bool present = std::filesystem::exists(file_, ec);
        if (ec) return error("cannot read " + file_.string() + ": " + ec.message());
        if (!present) return false;
        GKeyFile* entry = g_key_file_new();
        bool on = g_key_file_load_from_file(entry, file_.c_str(), G_KEY_FILE_NONE, nullptr) &&
                  !flag(entry, "Hidden", false) && flag(entry, "X-GNOME-Autostart-enabled", true);
        g_key_file_free(entry);
        return on;
    }

    Result<void> set_enabled(bool on) override {
        std::error_code ec;
        if (!on) {
            std::filesystem::remove(file_, ec);
            if (ec) return error("cannot remove " + file_.string() + ": " + ec.message());
            return {};
        }
        if (program_.empty()) return error("the program's own file is not known");
        std::string entry = "[Desktop Entry]\nType=Application\nName=" + name_ + "\nExec=" +
                            desktop_exec(program_, "--hidden") +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        // Renamed over the entry, so a session never reads half an entry.
        return replace_file(file_, entry);
    }

private:
    static bool flag(GKeyFile* entry, const char* key, bool otherwise) {
        GError* err = nullptr;
        gboolean value = g_key_file_get_boolean(entry, "Desktop Entry", key, &err);
        if (!err) return value;
        g_error_free(err);
        return otherwise;
    }

    std::filesystem::path folder_, file_;
    std::string name_;
    std::filesystem::path program_;
};

}  // namespace

std::shared_ptr<LoginItem> xdg_autostart(std::filesystem::path folder, std::string file_name, std::string name,
                                         std::filesystem::path program) {
    return std::make_shared<XdgAutostart>(std::move(folder), std::move(file_name), std::move(name),
                                          std::move(program));
}

std::filesystem::path user_autostart_dir() { return std::filesystem::path(g_get_user_config_dir()) / "autostart"; }

std::filesystem::path program_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

// The program path is always quoted, so blanks and shell characters in it stay one argument;
// inside the quotes `"`, `` ` ``, `$` and `\` are escaped, then `%` is doubled (field codes) and
// backslashes escaped once more for the key file's string rules.
std::string desktop_exec(const std::filesystem::path& program, const std::string& arguments) {
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += "\" " + arguments;
    std::string out;
    for (char c : quoted) {
        if (c == '%') out += "%%";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

}  // namespace velmor::platform
