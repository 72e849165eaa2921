// The asset table: the page's files, brotli-compressed, keyed by their path with a leading "/",
// and the script hashes that the page's security policy lists.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asset_data.h"  // generated: StoredAsset, PageHashes
#include "platform/ipc.h"

namespace velmor::platform {

using generated::PageHashes;
using generated::StoredAsset;

class AssetTable {
public:
    // `files` sorted by path in byte order.
    AssetTable(std::span<const StoredAsset> files, std::span<const std::string_view> script_hashes,
               std::span<const PageHashes> pages)
        : files_(files), script_hashes_(script_hashes), pages_(pages) {}

    // The decoded file; nothing when the path is not in the table or its bytes fail to decode.
    // A path without a leading "/" is looked up with one added.
    std::optional<Bytes> get(std::string_view path) const;
    void iterate(const std::function<void(std::string_view path, std::string_view stored)>& fn) const;
    // The script hashes followed by the document's own entries.
    std::vector<std::string> policy_hashes(std::string_view html_path) const;

private:
    std::span<const StoredAsset> files_;
    std::span<const std::string_view> script_hashes_;
    std::span<const PageHashes> pages_;
};

// The table compiled from the page build.
const AssetTable& embedded_assets();

// Decodes brotli data in full; nothing when it is not valid.
std::optional<Bytes> brotli_decode(std::string_view data);

}  // namespace velmor::platform
