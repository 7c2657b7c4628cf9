#pragma once
// The embedded page: a constant table of Brotli-compressed files with a perfect-hash lookup.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelvaro::shell {

struct AssetEntry {
  const char* path;  // "/index.html", "/assets/index-abc.js", ...
  const char* data;  // one complete Brotli stream
  size_t size;       // compressed size
  size_t plain_size;
};

struct ScriptHash {
  const char* path;
  const char* source;  // "'sha256-<base64>'"
};

struct AssetTable {
  const AssetEntry* entries;
  size_t count;
  const uint32_t* slots;  // entry index + 1, or 0 for an empty slot; a power of two of them
  size_t slot_count;
  uint64_t seed;
  const ScriptHash* script_hashes;
  size_t script_hash_count;

  // One hash and one comparison.
  const AssetEntry* find(std::string_view key) const;
};

// Shared by the build-time embedder and the lookup.
constexpr uint64_t asset_hash(std::string_view s, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The asset key of a request path: percent-decoded, an empty path meaning "index.html", the leading
// "/" dropped and the components (split at "/" or "\") joined by "/" behind one leading "/".
std::string asset_key(std::string_view request_path);

// The entry served for a request path: the key, the key + ".html", the key + "/index.html", then
// "/index.html" itself.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path);

// MIME type from the requested path's extension; a path without a known one is served as HTML.
std::string_view mime_type_for(std::string_view request_path);

// Decompresses one entry (afresh for every request).
std::optional<std::string> decompress(const AssetEntry& e);

}  // namespace pelvaro::shell
