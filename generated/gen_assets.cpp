// Build tool: turns the page build's output folder into the compiled-in asset table.
// usage: gen_assets DIST_DIR OUT.cpp
//
// Every file is stored brotli-compressed; every .js file contributes the script hash that the
// page's security policy lists. HTML documents must carry no inline script or style: the policy
// would refuse them, so the build stops instead.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The first inline <script> (one without a src attribute) or <style> element, if any.
std::string inline_code(const std::string& html) {
    const std::string text = lower(html);
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        std::size_t name_end = at + 1;
        while (name_end < text.size() && std::isalpha(static_cast<unsigned char>(text[name_end]))) ++name_end;
        const std::string name = text.substr(at + 1, name_end - at - 1);
        if (name != "script" && name != "style") continue;
        const std::size_t close = text.find('>', name_end);
        const std::string attrs = text.substr(name_end, close == std::string::npos ? std::string::npos : close - name_end);
        if (name == "style") return "<style>";
        bool has_src = false;
        for (std::size_t p = attrs.find("src"); p != std::string::npos; p = attrs.find("src", p + 1)) {
            const bool starts = p > 0 && std::isspace(static_cast<unsigned char>(attrs[p - 1]));
            std::size_t q = p + 3;
            while (q < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[q]))) ++q;
            if (starts && q < attrs.size() && attrs[q] == '=') has_src = true;
        }
        if (!has_src) return "<script>";
    }
    return {};
}

// A C++ string literal; octal escapes are always three digits, so no escape swallows the next byte.
void write_literal(std::ostream& out, const std::string& bytes) {
    out << '"';
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column > 100) {
            out << "\"\n\"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out << char(c);
            ++column;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out << buf;
            column += 4;
        }
    }
    out << '"';
}

struct Entry {
    std::string path;  // "/..." in byte order
    std::string stored;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_assets DIST_DIR OUT.cpp\n");
        return 2;
    }
    const fs::path dist = argv[1];
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dist))
        if (e.is_regular_file()) files.push_back(e.path());

    std::vector<Entry> entries;
    std::set<std::string> hashes;
    std::vector<std::string> pages;
    std::vector<std::future<std::string>> compressed;
    for (const auto& file : files) {
        std::string path = "/" + fs::relative(file, dist).generic_string();
        std::string data = read_file(file);
        if (file.extension() == ".js") hashes.insert(script_hash(data));
        if (file.extension() == ".html") {
            if (auto found = inline_code(data); !found.empty()) {
                std::fprintf(stderr, "gen_assets: %s holds an inline %s, which the page's policy refuses\n",
                             path.c_str(), found.c_str());
                return 1;
            }
            pages.push_back(path);
        }
        entries.push_back({std::move(path), {}});
        compressed.push_back(std::async(std::launch::async, [d = std::move(data)] { return compress(d); }));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].stored = compressed[i].get();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    std::sort(pages.begin(), pages.end());
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.path == "/index.html"; })) {
        std::fprintf(stderr, "gen_assets: %s has no index.html\n", dist.c_str());
        return 1;
    }

    std::ostringstream out;
    out << "// Generated from the page build; do not edit.\n#include \"asset_data.h\"\n\n"
           "namespace velmor::generated {\n\nusing namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "static const char data_" << i << "[] = ";
        write_literal(out, entries[i].stored);
        out << ";\n";
    }
    out << "\nconst StoredAsset assets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "    {";
        write_literal(out, entries[i].path);
        out << "sv, {data_" << i << ", " << entries[i].stored.size() << "}},\n";
    }
    out << "};\nconst std::size_t asset_count = " << entries.size() << ";\n\n";
    out << "const std::string_view script_hashes[] = {\n";
    for (const auto& h : hashes) out << "    \"" << h << "\"sv,\n";
    if (hashes.empty()) out << "    {},\n";
    out << "};\nconst std::size_t script_hash_count = " << hashes.size() << ";\n\n";
    out << "const PageHashes page_hashes[] = {\n";
    for (const auto& p : pages) {
        out << "    {";
        write_literal(out, p);
        out << "sv, nullptr, 0},\n";
    }
    out << "};\nconst std::size_t page_hash_count = " << pages.size() << ";\n\n}  // namespace velmor::generated\n";

    // Unchanged output keeps its time stamp, so an unchanged page build compiles nothing again.
    if (read_file(argv[2]) != out.str()) std::ofstream(argv[2], std::ios::binary) << out.str();
    return 0;
}
