// The embedded tables: lookup order, keys, MIME types, and that they hold exactly the built files.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>

#include "shell/assets.h"
#include "support/test_support.h"

// These give the two embedded tables, which the tests below only read.
const pelvaro::shell::AssetTable& pelvaro_app_assets();
const pelvaro::shell::AssetTable& pelvaro_test_site_assets();

namespace fs = std::filesystem;
using namespace pelvaro::shell;

namespace {

// Gives a quoted "'sha256-<base64>'" source token. The 32-byte digest encodes to 44 Base64
// characters, padding included, and with the prefix and both quotes the token is 53 characters
// long, which is the length checked below. The 64-byte buffer has room for the 44 characters and
// the NUL that EVP_EncodeBlock appends.
std::string sha256_source(const std::string& data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, md, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

// Returns "(none)" instead of a null pointer, so a failed lookup shows up readably in the
// assertion message.
std::string served(const AssetTable& t, const std::string& request_path) {
  const AssetEntry* e = resolve_asset(t, request_path);
  return e ? e->path : "(none)";
}

}  // namespace

// Percent escapes are decoded before separators are handled, so %2F and %5C act as separators.
// Backslashes become slashes, repeated slashes and "." parts are dropped, an empty path or "/"
// means /index.html, and a malformed escape such as %zz is kept as it is.
TEST(AssetKey, NormalisesSeparatorsAndEmptyPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/sub/deep.css", "/assets/sub/deep.css"},
      {"\\assets\\sub\\deep.css", "/assets/sub/deep.css"},
      {"/assets\\sub/deep.css", "/assets/sub/deep.css"},
      {"//assets//sub/./deep.css", "/assets/sub/deep.css"},
      {"/assets%2Fsub%5Cdeep.css", "/assets/sub/deep.css"},
      {"/a%20b.html", "/a b.html"},
      {"/bad%zz", "/bad%zz"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(asset_key(in), want) << in;
}

// The lookup tries the exact key, then the key plus ".html", then the folder's index.html, and
// otherwise serves /index.html. A leading ".." cannot step above the table's root.
TEST(AssetLookup, FallsBackToHtmlThenFolderIndexThenThePage) {
  const auto& t = pelvaro_test_site_assets();
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"/about.html", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/test.js", "/test.js"},
      {"\\assets\\sub\\deep.css", "/assets/sub/deep.css"},
      {"/no/such/file.js", "/index.html"},
      {"/../index.html", "/index.html"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(served(t, in), want) << in;
}

// The type comes from the requested path's extension, not from the file that is served:
// "/missing.js" is still JavaScript. The match ignores case (.CSS), a dot inside a folder name is
// no extension, and names without an extension are typed text/html.
TEST(AssetLookup, MimeTypeFollowsTheRequestedExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/index", "text/html"},
      {"/", "text/html"},
      {"/assets/index-AbC_12-x.js", "text/javascript"},
      {"/pdf.worker.min.mjs", "text/javascript"},
      {"/assets/index.CSS", "text/css"},
      {"/favicon.svg", "image/svg+xml"},
      {"/pdfjs/wasm/openjpeg.wasm", "application/wasm"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/font.woff", "font/woff"},
      {"/pdfjs/cmaps/UniGB-UCS2-H.bcmap", "application/octet-stream"},
      {"/pdfjs/wasm/LICENSE_QCMS", "text/html"},
      {"/missing.js", "text/javascript"},
      {"/dir.v2/file", "text/html"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(mime_type_for(in), want) << in;
}

// Every file of the folder is in the table under its own path, decompresses to its exact bytes,
// and every script carries the digest of its plain bytes; nothing else is in the table.
void expect_table_matches_folder(const AssetTable& t, const std::string& dir) {
  size_t files = 0;
  // Only regular files count, so folders and links in the tree are neither looked up nor counted.
  for (auto& de : fs::recursive_directory_iterator(dir)) {
    if (!de.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes on every platform, which matches the keys the table
    // stores.
    std::string path = "/" + fs::relative(de.path(), dir).generic_string();
    const AssetEntry* e = t.find(path);
    ASSERT_NE(e, nullptr) << path;
    EXPECT_STREQ(e->path, path.c_str());
    std::string want = pelvaro::test::read_file(de.path().string());
    auto plain = decompress(*e);
    ASSERT_TRUE(plain) << path;
    EXPECT_EQ(*plain, want) << path;
    bool script = path.ends_with(".js") || path.ends_with(".mjs");
    const ScriptHash* h = nullptr;
    // The script digests are a separate list, searched here by exact path.
    for (size_t i = 0; i < t.script_hash_count; ++i)
      if (path == t.script_hashes[i].path) h = &t.script_hashes[i];
    if (script) {
      ASSERT_NE(h, nullptr) << path;
      EXPECT_EQ(h->source, sha256_source(want)) << path;
      EXPECT_EQ(std::string(h->source).size(), 53u);
    } else {
      EXPECT_EQ(h, nullptr) << path;
    }
  }
  // Each file on disk was found above, so an equal count means the table holds no extra entries.
  EXPECT_EQ(t.count, files);
}

TEST(EmbeddedTable, AppTableHoldsTheBuiltPage) { expect_table_matches_folder(pelvaro_app_assets(), PELVARO_ASSET_DIR); }

TEST(EmbeddedTable, TestSiteTableHoldsItsFolder) {
  expect_table_matches_folder(pelvaro_test_site_assets(), PELVARO_TEST_SITE_DIR);
}

// No worker entry may come after a non-worker one; once a non-worker path has been seen, any later
// path containing "worker" fails.
TEST(EmbeddedTable, WorkerScriptHashComesFirst) {
  const auto& t = pelvaro_app_assets();
  bool seen_other = false;
  for (size_t i = 0; i < t.script_hash_count; ++i) {
    bool worker = std::string(t.script_hashes[i].path).find("worker") != std::string::npos;
    EXPECT_FALSE(worker && seen_other) << t.script_hashes[i].path;
    seen_other = seen_other || !worker;
  }
}

// find is an exact lookup with no normalising and no fallback, unlike resolve_asset, so names that
// would be served above are missing here.
TEST(EmbeddedTable, NamesOutsideTheTableAreNotFound) {
  const auto& t = pelvaro_test_site_assets();
  for (const char* p : {"/index", "index.html", "/INDEX.HTML", "/index.html ", "/docs", "/assets/sub", ""})
    EXPECT_EQ(t.find(p), nullptr) << p;
}

// The index is built for prefixes of 1, 2, 7 and all 331 paths (3 + 168 + 120 + 40). Entries are
// pushed in the order the paths were given, and find must map every path to its own entry and
// return null for names that are absent.
TEST(AssetIndex, PlacesEveryPathOfALargePageInItsOwnSlot) {
  // Shaped like a built page: fonts, renderer data files, licences and the page's own files.
  std::vector<std::string> paths = {"/index.html", "/favicon.svg", "/logo.svg"};
  for (int i = 0; i < 168; ++i) paths.push_back("/pdfjs/cmaps/Uni-" + std::to_string(i) + "-H.bcmap");
  for (int i = 0; i < 120; ++i) paths.push_back("/assets/font-" + std::to_string(i) + "-normal.woff2");
  for (int i = 0; i < 40; ++i) paths.push_back("/pdfjs/wasm/LICENSE_" + std::to_string(i));
  for (size_t n : {size_t{1}, size_t{2}, size_t{7}, paths.size()}) {
    std::vector<std::string> some(paths.begin(), paths.begin() + static_cast<long>(n));
    AssetIndex index = build_asset_index(some);
    std::vector<AssetEntry> entries;
    for (auto& p : some) entries.push_back({p.c_str(), "", 0, 0});
    // The fields are, in order: entries, count, displacements, bucket count, slots and seed, with
    // no script digests.
    AssetTable t{entries.data(), entries.size(), index.displacements.data(), index.bucket_count(),
                 index.slots.data(), index.seed, nullptr, 0};
    for (auto& p : some) {
      const AssetEntry* e = t.find(p);
      ASSERT_NE(e, nullptr) << p;
      EXPECT_EQ(e->path, p);
    }
    // The empty name and "/" must also miss, even though an index.html entry exists.
    for (const char* missing : {"/index", "/assets/font-999-normal.woff2", "", "/"}) EXPECT_EQ(t.find(missing), nullptr);
  }
}
