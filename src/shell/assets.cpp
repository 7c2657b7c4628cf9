/*
 * Serves the embedded page. Request paths are normalised into asset keys, looked up in a
 * hash-and-displace table, typed by extension and decompressed from Brotli. build_asset_index
 * computes the seed, displacement pairs and slots that an AssetTable carries. AssetTable::find
 * reverses that work with the same asset_hash and asset_slot, so the two must stay in step.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "common/hex.h"

namespace pelvaro::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // Every key hashes to some slot, so the final path comparison is what rejects keys that are
  // absent. An empty table returns null before any modulo by zero.
  if (count == 0 || bucket_count == 0) return nullptr;
  AssetHash h = asset_hash(key, seed);
  const uint32_t* d = displacements + 2 * (h.bucket % bucket_count);
  const AssetEntry& e = entries[slots[asset_slot(h, d[0], d[1], static_cast<uint32_t>(count))]];
  return key == e.path ? &e : nullptr;
}

AssetIndex build_asset_index(const std::vector<std::string>& paths) {
  // Buckets of about four keys, the largest placed first, each with the first displacement pair
  // that puts all its keys into free slots; a seed that leaves a bucket unplaceable is replaced.
  AssetIndex index;
  const uint32_t n = static_cast<uint32_t>(paths.size());
  if (n == 0) return index;
  // Example: 10 paths give (10 + 3) / 4 = 3 buckets.
  const uint32_t buckets = (n + 3) / 4;
  // Seeds are tried from 0 upward with no bound, and the loop ends only when every bucket has been
  // placed under one seed.
  for (uint64_t seed = 0;; ++seed) {
    std::vector<std::vector<uint32_t>> members(buckets);
    std::vector<AssetHash> hashes(n);
    for (uint32_t i = 0; i < n; ++i) {
      hashes[i] = asset_hash(paths[i], seed);
      members[hashes[i].bucket % buckets].push_back(i);
    }
    std::vector<uint32_t> order(buckets);
    for (uint32_t b = 0; b < buckets; ++b) order[b] = b;
    // stable_sort keeps buckets of equal size in index order, so the same paths always produce the
    // same index.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return members[a].size() > members[b].size(); });
    std::vector<bool> used(n, false);
    std::vector<uint32_t> slots(n), disps(2 * size_t{buckets});
    bool ok = true;
    std::vector<uint32_t> taken;
    for (uint32_t b : order) {
      bool placed = false;
      for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          taken.clear();
          bool fits = true;
          for (uint32_t i : members[b]) {
            uint32_t slot = asset_slot(hashes[i], d1, d2, n);
            // taken catches two keys of one bucket landing on the same slot; used alone would miss
            // that, because the bucket's slots are marked only once the whole bucket fits.
            if (used[slot] || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
              fits = false;
              break;
            }
            taken.push_back(slot);
          }
          if (!fits) continue;
          // taken lists slots in the order of members, so k pairs each slot with its key's path
          // index.
          for (size_t k = 0; k < taken.size(); ++k) {
            used[taken[k]] = true;
            slots[taken[k]] = members[b][k];
          }
          disps[2 * size_t{b}] = d1;
          disps[2 * size_t{b} + 1] = d2;
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) {
      index.seed = seed;
      index.displacements = std::move(disps);
      index.slots = std::move(slots);
      return index;
    }
  }
}

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' followed by two hex digits becomes one byte, and a '%' without them is kept as is.
    // Decoding runs before splitting, so "%2F" acts as a separator in asset_key.
    if (int b = s[i] == '%' ? hex::byte_at(s, i + 1) : -1; b >= 0) {
      out.push_back(static_cast<char>(b));
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::string asset_key(std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (path.empty()) path = "index.html";
  std::string key;
  size_t start = 0;
  // The bound i <= size treats the end of the string as a final separator. Empty and "."
  // components are dropped, so "a//./b\c" becomes "/a/b/c".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view comp(path.data() + start, i - start);
      if (!comp.empty() && comp != ".") {
        key.push_back('/');
        key.append(comp);
      }
      start = i + 1;
    }
  }
  // A path made only of separators, such as "/", also ends as "/index.html".
  if (key.empty()) key = "/index.html";
  return key;
}

// Example: "/docs" tries "/docs", then "/docs.html", then "/docs/index.html", and finally the page
// root. The result is null only when the table has no "/index.html".
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string key = asset_key(request_path);
  if (auto* e = table.find(key)) return e;
  if (auto* e = table.find(key + ".html")) return e;
  if (auto* e = table.find(key + "/index.html")) return e;
  return table.find("/index.html");
}

std::string_view mime_type_for(std::string_view request_path) {
  // Beyond the page, its script and stylesheet, the built page carries fonts, WebAssembly and the
  // renderer's data files; a module script or wasm served as HTML would not load.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},         {".htm", "text/html"},
      {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},           {".svg", "image/svg+xml"},
      {".json", "application/json"},  {".map", "application/json"},
      {".wasm", "application/wasm"},  {".woff2", "font/woff2"},
      {".woff", "font/woff"},         {".ttf", "font/ttf"},
      {".otf", "font/otf"},           {".png", "image/png"},
      {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},          {".webp", "image/webp"},
      {".ico", "image/x-icon"},       {".txt", "text/plain"},
      {".bcmap", "application/octet-stream"}, {".pfb", "application/octet-stream"},
      {".icc", "application/vnd.iccprofile"},
  };
  // Query and fragment are cut after decoding. dot > 0 keeps a name like ".env" from counting as
  // an extension. The comparison is case-insensitive, so "A.JS" gets text/javascript.
  std::string path = percent_decode(request_path);
  size_t q = path.find_first_of("?#");
  if (q != std::string::npos) path.resize(q);
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    std::string ext(name.substr(dot));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& [e, t] : kTypes)
      if (ext == e) return t;
  }
  return "text/html";
}

std::optional<std::string> decompress(const AssetEntry& e) {
  // The buffer is sized to plain_size up front. A stream that fails, or that decodes to any other
  // length, gives nullopt.
  std::string out(e.plain_size, '\0');
  size_t n = out.size();
  auto r = BrotliDecoderDecompress(e.size, reinterpret_cast<const uint8_t*>(e.data), &n,
                                   reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || n != e.plain_size) return std::nullopt;
  return out;
}

}  // namespace pelvaro::shell
