/*
 * Reads the CID-to-Unicode tables and predefined CMaps from the poppler data folder on first
 * request and caches them in one process-wide store behind a single mutex. Later calls get the
 * same pointer. A missing or unreadable file is cached as null, not retried. A CMap that uses
 * other maps resolves them recursively through the same store while the lock is held.
 */
#include "pdf/cid_tables.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/fs.h"

namespace pelvaro::pdf {

namespace {

constexpr const char* kDataDir = "/usr/share/poppler";

// A name that stays one file name inside the data folder.
bool plain_name(std::string_view n) {
  // A leading dot and the absence of '/' from the allowed characters keep ".", ".." and subpaths
  // out, so the name stays inside the data folder.
  if (n.empty() || n.size() > 64 || n[0] == '.') return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
      return false;
  return true;
}

// One line per CID, from CID 0: the character's code point in hex.
std::unique_ptr<CidToUnicode> read_table(const std::string& path) {
  auto data = platform::read_file(path);
  if (!data) return nullptr;
  auto t = std::make_unique<CidToUnicode>();
  const std::string& s = *data;
  // Every line takes one slot, even a bad one, so a CID's index matches its line number. A final
  // newline adds no empty slot because pos then equals the size.
  for (size_t pos = 0; pos < s.size();) {
    size_t end = s.find('\n', pos);
    if (end == std::string::npos) end = s.size();
    char32_t c = 0;
    bool ok = true;
    size_t k = pos;
    // At most eight hex digits are read; the rest of the line is ignored, so "4e00 x" gives
    // 0x4E00.
    for (; k < end && k - pos < 8; ++k) {
      char ch = s[k];
      int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
      if (v < 0) break;
      c = c * 16 + static_cast<char32_t>(v);
    }
    // A line with no leading hex digit, a surrogate or a value above 0x10FFFF is stored as 0.
    if (k == pos || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ok = false;
    t->chars.push_back(ok ? c : 0);
    pos = end + 1;
  }
  return t;
}

struct Store {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<CidToUnicode>, std::less<>> tables;
  std::map<std::string, std::unique_ptr<ToUnicodeCMap>, std::less<>> cmaps;

  // Called with the lock held; `depth` bounds a chain of maps that use one another.
  const ToUnicodeCMap* cmap(const std::string& ordering, const std::string& name, int depth) {
    std::string key = ordering + "/" + name;
    if (auto it = cmaps.find(key); it != cmaps.end()) return it->second.get();
    std::unique_ptr<ToUnicodeCMap> m;
    // Past eight nested uses the map is cached as null under its key.
    if (depth < 8) {
      if (auto data = platform::read_file(std::string(kDataDir) + "/cMap/Adobe-" + key)) {
        m = std::make_unique<ToUnicodeCMap>(ToUnicodeCMap::parse_cids(*data, [&](const std::string& used) -> const ToUnicodeCMap* {
          // Refusing `name` itself stops a map from using itself; longer cycles end at the depth
          // bound.
          return plain_name(used) && used != name ? cmap(ordering, used, depth + 1) : nullptr;
        }));
      }
    }
    return cmaps.emplace(key, std::move(m)).first->second.get();
  }
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

const CidToUnicode* cid_to_unicode(std::string_view ordering) {
  if (!plain_name(ordering)) return nullptr;
  Store& s = store();
  std::lock_guard hold(s.lock);
  // The transparent comparator finds a string_view key without building a string.
  if (auto it = s.tables.find(ordering); it != s.tables.end()) return it->second.get();
  auto t = read_table(std::string(kDataDir) + "/cidToUnicode/Adobe-" + std::string(ordering));
  return s.tables.emplace(std::string(ordering), std::move(t)).first->second.get();
}

const ToUnicodeCMap* predefined_cmap(std::string_view ordering, std::string_view name) {
  if (!plain_name(ordering) || !plain_name(name)) return nullptr;
  Store& s = store();
  std::lock_guard hold(s.lock);
  return s.cmap(std::string(ordering), std::string(name), 0);
}

}  // namespace pelvaro::pdf
