/*
 * Keeps the states of all windows in one JSON object keyed by label. Loading picks one entry;
 * saving reads the whole object, replaces one entry and writes everything back through a temporary
 * file.
 */
#include "platform/window_state.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace velmor::platform {

namespace {

nlohmann::json read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // With exceptions off, broken JSON gives a discarded value, which is no object and so counts
    // as an empty store.
    auto j = nlohmann::json::parse(bytes.str(), nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace

std::optional<WindowState> load_window_state(const std::filesystem::path& file, const std::string& label) {
    auto all = read_all(file);
    auto it = all.find(label);
    if (it == all.end() || !it->is_object()) return std::nullopt;
    // A missing key or a value of the wrong type throws, so a partial entry is dropped whole.
    try {
        WindowState s;
        s.width = it->at("width").get<int>();
        s.height = it->at("height").get<int>();
        s.x = it->at("x").get<int>();
        s.y = it->at("y").get<int>();
        s.maximized = it->at("maximized").get<bool>();
        s.fullscreen = it->at("fullscreen").get<bool>();
        if (s.width <= 0 || s.height <= 0) return std::nullopt;
        return s;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void save_window_state(const std::filesystem::path& file, const std::string& label, const WindowState& s) {
    auto all = read_all(file);
    all[label] = {{"width", s.width}, {"height", s.height}, {"x", s.x},
                  {"y", s.y},         {"maximized", s.maximized}, {"fullscreen", s.fullscreen}};
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    auto tmp = file;
    tmp += ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename puts the
        // file in place.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << all.dump(2);
        if (!out) return;
    }
    std::filesystem::rename(tmp, file, ec);
}

}  // namespace velmor::platform
