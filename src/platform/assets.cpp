/*
 * Finds the program's embedded files by path and unpacks them with Brotli. Lookup decompresses
 * anew on each call, whereas iteration hands out the bytes as stored, still compressed.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace velmor::platform {

std::optional<Bytes> brotli_decode(std::string_view data) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    Bytes out;
    std::uint8_t buffer[4096];
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t avail_in = data.size();
    BrotliDecoderResult result;
    // All the input is supplied at once, so a request for more input means truncated data: it ends
    // the loop and is rejected below. Output is drained a buffer at a time, 10000 bytes as 4096,
    // 4096 and 1808.
    do {
        std::uint8_t* next_out = buffer;
        std::size_t avail_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), buffer, next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after a complete stream are as much a fault as a truncated one.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

std::optional<Bytes> AssetTable::get(std::string_view path) const {
    std::string key;
    if (!path.starts_with('/')) {
        // The key lives outside this block because the path becomes a view of it.
        key = "/" + std::string(path);
        path = key;
    }
    // The binary search relies on the files being sorted by path; out of order, an existing file
    // could be missed.
    auto it = std::lower_bound(files_.begin(), files_.end(), path,
                               [](const StoredAsset& a, std::string_view p) { return a.path < p; });
    if (it == files_.end() || it->path != path) return std::nullopt;
    return brotli_decode(it->data);
}

void AssetTable::iterate(const std::function<void(std::string_view, std::string_view)>& fn) const {
    for (const auto& f : files_) fn(f.path, f.data);
}

// The shared script hashes come first, and a page without an entry of its own gets just those.
std::vector<std::string> AssetTable::policy_hashes(std::string_view html_path) const {
    std::vector<std::string> out(script_hashes_.begin(), script_hashes_.end());
    for (const auto& page : pages_)
        if (page.path == html_path) out.insert(out.end(), page.hashes, page.hashes + page.count);
    return out;
}

const AssetTable& embedded_assets() {
    static const AssetTable table({generated::assets, generated::asset_count},
                                  {generated::script_hashes, generated::script_hash_count},
                                  {generated::page_hashes, generated::page_hash_count});
    return table;
}

}  // namespace velmor::platform
