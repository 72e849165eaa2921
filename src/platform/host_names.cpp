/*
 * Reads the machine's pretty name out of a shell-like assignment file and asks the kernel for its
 * plain one. The file is loaded whole, then scanned by one index that only moves forward, past
 * blanks, comment lines, names and quoted pieces. Lines are not split off beforehand, because a
 * quoted value may hold line breaks.
 */
#include "platform/host_names.h"

#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace velmor::platform {

namespace {

// The line break is left out because it ends an assignment; the carriage return counts, so the end
// of a CRLF line drops off an unquoted value.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::optional<std::string> pretty_host_name(const std::filesystem::path& machine_info) {
    std::ifstream in(machine_info, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return env_file_value(text.view(), "PRETTY_HOSTNAME");
}

// Quoting as the shell reads it: '...' is literal; inside "..." a backslash escapes only
// " \ ` $ and a line break; outside quotes a backslash escapes any character; blanks after an
// unquoted value are dropped. Quotes may span lines.
std::optional<std::string> env_file_value(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && (blank(text[i]) || text[i] == '\n')) ++i;
        if (i >= n) break;
        if (text[i] == '#' || text[i] == ';') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        std::size_t eq = i;
        while (eq < n && text[eq] != '=' && text[eq] != '\n') ++eq;
        if (eq >= n || text[eq] == '\n') {
            i = eq;
            continue;
        }
        std::string_view name = text.substr(i, eq - i);
        while (!name.empty() && blank(name.back())) name.remove_suffix(1);
        i = eq + 1;
        while (i < n && blank(text[i])) ++i;

        std::string value;
        // For `a b` followed by two blanks, value grows to 5 characters but kept stops at 3; in
        // `"a "` the blank is quoted, so kept is 2.
        std::size_t kept = 0;  // length up to the last character that is not an unquoted blank
        while (i < n && text[i] != '\n') {
            char c = text[i];
            // Quoted and bare pieces join without a gap: a'b c'd reads as ab cd. An unclosed quote
            // takes the rest of the text.
            if (c == '\'') {
                for (++i; i < n && text[i] != '\''; ++i) value += text[i];
                ++i;
                kept = value.size();
            } else if (c == '"') {
                for (++i; i < n && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < n) {
                        char next = text[i + 1];
                        if (next == '\n') {
                            ++i;
                            continue;
                        }
                        if (next == '"' || next == '\\' || next == '`' || next == '$') {
                            value += next;
                            ++i;
                            continue;
                        }
                    }
                    // A backslash before any other character stays, so "\d" yields both
                    // characters.
                    value += text[i];
                }
                ++i;
                kept = value.size();
            } else if (c == '\\' && i + 1 < n) {
                if (text[i + 1] != '\n') value += text[i + 1];
                i += 2;
                kept = value.size();
            } else {
                value += c;
                ++i;
                if (!blank(c)) kept = value.size();
            }
        }
        value.resize(kept);
        if (name == key) found = std::move(value);
    }
    return found;
}

std::string host_name() {
    // The last byte is never offered to the call and stays zero, so even a cut-off name is
    // terminated.
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

}  // namespace velmor::platform
