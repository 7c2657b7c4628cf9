// Build-time embedder: turns a folder of built page files into a C++ source holding a constant
// table of Brotli-compressed entries, a perfect-hash slot array and the SHA-256 sources of the
// scripts.
//
//   embed_assets --table NAME DIR OUT.cpp     the asset table, as `const AssetTable& NAME()`
//   embed_assets --bytes NAME FILE OUT.cpp    one file's plain bytes, as `std::string_view NAME()`
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/assets.h"

namespace fs = std::filesystem;

namespace {

// Throws when the file cannot be opened; main turns that into exit status 1.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The buffer is sized to Brotli's bound, or to the input size plus 1024 when that bound comes back
// 0. n goes in as the capacity and comes back as the compressed length.
std::string brotli(const std::string& plain) {
  size_t cap = BrotliEncoderMaxCompressedSize(plain.size());
  if (cap == 0) cap = plain.size() + 1024;
  std::string out(cap, '\0');
  size_t n = cap;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &n,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(n);
  return out;
}

// The 32-byte digest becomes 44 base64 characters, which fits the 64-byte buffer. It is wrapped as
// 'sha256-…', the form a Content Security Policy script source takes.
std::string sha256_source(const std::string& plain) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(plain.data(), plain.size(), md, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, md, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

// Bytes as adjacent string literals: compact to compile, exact to read back.
void write_literal(std::ostream& out, const std::string& bytes) {
  // Printable ASCII passes through, except the quote, the backslash and '?', so no trigraph can
  // form. Every other byte becomes a three-digit octal escape, such as \012 for a newline; with
  // three digits, a digit that follows cannot extend the escape. After 120 columns the literal is
  // closed and reopened, and the compiler joins adjacent literals back together.
  static const char* oct = "01234567";
  size_t col = 0;
  out << "\"";
  for (unsigned char c : bytes) {
    if (col >= 120) {
      out << "\"\n\"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      col += 1;
    } else {
      out << '\\' << oct[(c >> 6) & 7] << oct[(c >> 3) & 7] << oct[c & 7];
      col += 4;
    }
  }
  out << "\"";
}

std::string cxx_string(const std::string& s) {
  std::ostringstream o;
  write_literal(o, s);
  return o.str();
}

bool is_script(const std::string& path) {
  auto ends = [&](const char* e) { return path.size() >= strlen(e) && path.compare(path.size() - strlen(e), strlen(e), e) == 0; };
  return ends(".js") || ends(".mjs");
}

int embed_table(const std::string& name, const fs::path& dir, const fs::path& out_path) {
  struct File {
    std::string path, plain, packed;
  };
  std::vector<File> files;
  for (auto& de : fs::recursive_directory_iterator(dir)) {
    if (!de.is_regular_file()) continue;
    // Table keys are "/" plus the path relative to dir, with forward slashes on every platform.
    std::string rel = fs::relative(de.path(), dir).generic_string();
    files.push_back({"/" + rel, read_all(de.path()), {}});
  }
  // Sorting fixes the index order, so the generated source does not depend on the order the
  // directory is walked.
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.path < b.path; });
  for (auto& f : files) f.packed = brotli(f.plain);

  // Hash and displace over the paths: buckets of about four keys, the largest placed first, each
  // with the first displacement pair that puts all its keys into free slots.
  const uint32_t n = static_cast<uint32_t>(files.size());
  // Ten files give (10 + 3) / 4 = 3 buckets; disps holds two displacements for each bucket.
  const uint32_t buckets = n == 0 ? 0 : (n + 3) / 4;
  std::vector<uint32_t> slots(n), disps(2 * size_t{buckets});
  uint64_t seed = 0;
  // Seeds are tried from 0 upward until every bucket places. With no files the loop never runs and
  // seed stays 0.
  for (; n > 0; ++seed) {
    std::vector<std::vector<uint32_t>> members(buckets);
    std::vector<pelvaro::shell::AssetHash> hashes(n);
    for (uint32_t i = 0; i < n; ++i) {
      hashes[i] = pelvaro::shell::asset_hash(files[i].path, seed);
      members[hashes[i].bucket % buckets].push_back(i);
    }
    std::vector<uint32_t> order(buckets);
    for (uint32_t b = 0; b < buckets; ++b) order[b] = b;
    // The stable sort keeps ties in bucket order, so the same files always yield the same seed.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return members[a].size() > members[b].size(); });
    std::vector<bool> used(n, false);
    bool ok = true;
    for (uint32_t b : order) {
      bool placed = false;
      // Up to n × n pairs are tried; taken catches two keys of the same bucket that land on one
      // slot.
      for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          std::vector<uint32_t> taken;
          bool fits = true;
          for (uint32_t i : members[b]) {
            uint32_t slot = pelvaro::shell::asset_slot(hashes[i], d1, d2, n);
            if (used[slot] || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
              fits = false;
              break;
            }
            taken.push_back(slot);
          }
          if (!fits) continue;
          for (size_t k = 0; k < taken.size(); ++k) {
            used[taken[k]] = true;
            // slots maps each slot to the index of the file that owns it.
            slots[taken[k]] = members[b][k];
          }
          disps[2 * size_t{b}] = d1;
          disps[2 * size_t{b} + 1] = d2;
          placed = true;
        }
      }
      // One bucket that cannot be placed fails the whole seed, and placement restarts from scratch
      // with the next seed.
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) break;
  }

  // Script hashes: the renderer's worker first, then the other scripts by path.
  std::vector<const File*> scripts;
  for (auto& f : files)
    if (is_script(f.path)) scripts.push_back(&f);
  // Paths containing "worker" sort first, and the stable sort keeps the rest in path order.
  std::stable_sort(scripts.begin(), scripts.end(), [](const File* a, const File* b) {
    bool wa = a->path.find("worker") != std::string::npos, wb = b->path.find("worker") != std::string::npos;
    return wa && !wb;
  });

  std::ofstream out(out_path, std::ios::binary);
  out << "// Generated by embed_assets from the built page; not edited by hand.\n"
      << "#include \"shell/assets.h\"\n\nnamespace {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "const char d" << i << "[] = ";
    write_literal(out, files[i].packed);
    out << ";\n";
  }
  out << "constexpr pelvaro::shell::AssetEntry kEntries[] = {\n";
  for (size_t i = 0; i < files.size(); ++i)
    out << "  {" << cxx_string(files[i].path) << ", d" << i << ", " << files[i].packed.size() << ", "
        << files[i].plain.size() << "},\n";
  // A placeholder entry avoids an empty array, which C++ does not allow; the count written into
  // the table stays 0.
  if (files.empty()) out << "  {\"\", \"\", 0, 0},\n";
  auto numbers = [&](const char* name, const std::vector<uint32_t>& v) {
    out << "constexpr uint32_t " << name << "[] = {";
    for (size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << (i % 32 ? "" : "\n  ") << v[i];
    if (v.empty()) out << "0";
    out << "\n};\n";
  };
  // Closes kEntries before the numbers arrays are written; numbers writes a lone 0 for an empty
  // vector for the same reason.
  out << "};\n";
  numbers("kDisplacements", disps);
  numbers("kSlots", slots);
  out << "constexpr pelvaro::shell::ScriptHash kHashes[] = {\n";
  for (auto* s : scripts) out << "  {" << cxx_string(s->path) << ", " << cxx_string(sha256_source(s->plain)) << "},\n";
  if (scripts.empty()) out << "  {\"\", \"\"},\n";
  // The seed is written into the table so that lookups can recompute the same hashes.
  out << "};\n}  // namespace\n\n"
      << "const pelvaro::shell::AssetTable& " << name << "() {\n"
      << "  static const pelvaro::shell::AssetTable table{kEntries, " << files.size() << ", kDisplacements, " << buckets
      << ", kSlots, " << seed << "ull, kHashes, " << scripts.size() << "};\n  return table;\n}\n";
  // Checks the stream once, after all writes.
  if (!out) throw std::runtime_error("cannot write " + out_path.string());
  return 0;
}

int embed_bytes(const std::string& name, const fs::path& file, const fs::path& out_path) {
  std::string bytes = read_all(file);
  std::ofstream out(out_path, std::ios::binary);
  out << "// Generated by embed_assets; not edited by hand.\n#include <string_view>\n\n";
  // For a qualified name such as a::b::f, the function is first declared as namespace a::b {
  // std::string_view f(); }, so the qualified definition at the end is legal.
  size_t scope = name.rfind("::");
  if (scope != std::string::npos)
    out << "namespace " << name.substr(0, scope) << " {\nstd::string_view " << name.substr(scope + 2) << "();\n}\n\n";
  out << "namespace {\nconst char kData[] = ";
  write_literal(out, bytes);
  // The length is given explicitly so that NUL bytes inside the file stay part of the view.
  out << ";\n}  // namespace\n\nstd::string_view " << name << "() { return {kData, " << bytes.size() << "}; }\n";
  if (!out) throw std::runtime_error("cannot write " + out_path.string());
  return 0;
}

}  // namespace

// Returns 2 for wrong usage, 1 when reading, compressing or writing throws, and 0 on success.
int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--table") return embed_table(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "--bytes") return embed_bytes(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: embed_assets --table NAME DIR OUT.cpp | --bytes NAME FILE OUT.cpp\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_assets: %s\n", e.what());
    return 1;
  }
}
