#pragma once
// The embedded page: a constant table of Brotli-compressed files with a perfect-hash lookup.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Hash and displace: a key's hash picks a bucket and two values; the bucket's displacement pair
// turns those into the key's slot, and every slot holds one entry.
struct AssetTable {
  const AssetEntry* entries;
  size_t count;
  const uint32_t* displacements;  // two per bucket
  size_t bucket_count;
  const uint32_t* slots;  // `count` of them: the entry in each slot
  uint64_t seed;
  const ScriptHash* script_hashes;
  size_t script_hash_count;

  // One hash and one comparison.
  const AssetEntry* find(std::string_view key) const;
};

// Shared by the build-time embedder and the lookup: one 64-bit hash of the key, split in three.
struct AssetHash {
  uint32_t bucket, f1, f2;
};
constexpr AssetHash asset_hash(std::string_view s, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  uint64_t g = (h ^ (h >> 29)) * 0xc4ceb9fe1a85ec53ull;
  g ^= g >> 32;
  return {static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(h), static_cast<uint32_t>(g)};
}
constexpr uint32_t asset_slot(const AssetHash& h, uint32_t d1, uint32_t d2, uint32_t n) {
  return static_cast<uint32_t>((uint64_t{d2} + uint64_t{h.f1} * d1 + h.f2) % n);
}

// The lookup data for a set of distinct paths, as the embedder writes it into the table.
struct AssetIndex {
  uint64_t seed = 0;
  std::vector<uint32_t> displacements;  // two per bucket
  std::vector<uint32_t> slots;          // one per path: the path's index
  size_t bucket_count() const { return displacements.size() / 2; }
};
AssetIndex build_asset_index(const std::vector<std::string>& paths);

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
