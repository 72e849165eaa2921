// The page's files compiled into the program: each file brotli-compressed under its path below
// the page build's output folder, with a leading "/". Written by gen_assets at build time.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmor::generated {

struct StoredAsset {
    std::string_view path;
    std::string_view data;  // brotli
};

// Hashes of a document's inline scripts and styles (none: the build refuses them).
struct PageHashes {
    std::string_view path;
    const std::string_view* hashes;
    std::size_t count;
};

extern const StoredAsset assets[];  // sorted by path, byte order
extern const std::size_t asset_count;
extern const std::string_view script_hashes[];  // "'sha256-...'" of every .js file, ascending
extern const std::size_t script_hash_count;
extern const PageHashes page_hashes[];
extern const std::size_t page_hash_count;

}  // namespace velmor::generated
