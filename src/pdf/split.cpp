#include "pdf/split.h"

#include <algorithm>
#include <cstdio>

#include "pdf/document.h"
#include "pdf/pages_source.h"
#include "pdf/page_ranges.h"
#include "pdf/pages_tree.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pelvaro::pdf {

namespace {

using Fail = std::unexpected<std::string>;

// Catalog entries that address the pages or the whole document's structure: a piece drops them,
// since they would drag in what the piece's pages do not use.
bool structural_catalog_key(const std::string& key) {
  static const char* const keys[] = {"/Type",     "/Pages",  "/Outlines",   "/Names",       "/Dests",
                                     "/AcroForm", "/StructTreeRoot", "/PageLabels", "/OpenAction",
                                     "/Threads",  "/Perms",  "/Collection", "/Legal",       "/AA",
                                     "/SpiderInfo"};
  for (auto* k : keys)
    if (key == k) return true;
  return false;
}

// A copy of a value of `src` into `dest`, indirect objects through qpdf's foreign-object copier.
QPDFObjectHandle copy_value(QPDF& dest, QPDFObjectHandle v) {
  if (v.isIndirect()) return dest.copyForeignObject(v);
  if (v.isArray()) {
    auto out = QPDFObjectHandle::newArray();
    for (auto& e : v.getArrayAsVector()) out.appendItem(copy_value(dest, e));
    return out;
  }
  if (v.isDictionary()) {
    auto out = QPDFObjectHandle::newDictionary();
    for (auto& k : v.getKeys()) out.replaceKey(k, copy_value(dest, v.getKey(k)));
    return out;
  }
  if (v.isStream()) return QPDFObjectHandle::newNull();  // a stream is always indirect
  return v.unsafeShallowCopy();
}

// A new document holding the pages `numbers` (1-based, ascending) of `src`, with its document
// information and the catalog entries that do not depend on the other pages.
Doc make_piece(QPDF& src, const std::vector<QPDFObjectHandle>& src_pages, const std::vector<uint32_t>& numbers) {
  Doc piece = create_empty();
  QPDF& dest = *piece;
  auto root = dest.getRoot().getKey("/Pages");
  auto kids = QPDFObjectHandle::newArray();
  for (uint32_t n : numbers) {
    auto copy = dest.copyForeignObject(src_pages[n - 1]);
    if (copy.isDictionary()) copy.replaceKey("/Parent", root);
    kids.appendItem(copy);
  }
  root.replaceKey("/Kids", kids);
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(numbers.size())));

  auto catalog = src.getRoot();
  auto dest_catalog = dest.getRoot();
  for (auto& key : catalog.getKeys())
    if (!structural_catalog_key(key)) dest_catalog.replaceKey(key, copy_value(dest, catalog.getKey(key)));
  auto info = src.getTrailer().getKey("/Info");
  if (info.isDictionary()) {
    auto copied = copy_value(dest, info);
    dest.getTrailer().replaceKey("/Info", copied.isIndirect() ? copied : dest.makeIndirectObject(copied));
  }
  dest.updateAllPagesCache();
  return piece;
}

std::string pad(uint64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(v));
  return buf;
}

// Pages copied out of one load of the input before it is loaded afresh: a quarter of the
// document, so that reloading (which reads every page object again) happens at most four times.
size_t pages_per_load(size_t page_count) { return std::max<size_t>(256, page_count / 4); }

struct Piece {
  std::vector<uint32_t> pages;
  std::string name;
  std::string failure;  // the save message before ": cause"
};

}  // namespace

std::string split_stem(const std::string& file) {
  std::string name = platform::file_name_of(file);
  if (name.empty() || name == "." || name == "..") return "document";
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string part_label(const std::string& part) {
  std::string out;
  for (char c : trim_unicode(part)) {
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        out += '_';
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> split_pdf(const std::string& file, const std::string& mode,
                                                               const std::optional<std::string>& ranges,
                                                               std::optional<uint32_t> pages_per_file,
                                                               const std::string& output_dir) {
  const bool fixed = mode == "fixed_count", by_ranges = mode == "ranges";
  const uint32_t per_file = pages_per_file.value_or(1);
  if (fixed && per_file == 0) return Fail("Số trang mỗi file phải lớn hơn 0");
  const std::string stem = split_stem(file);

  auto source = open_for_pages(file);
  if (!source) return Fail("Lỗi tải PDF: " + source.error());
  Doc src;
  std::vector<QPDFObjectHandle> src_pages;
  // (Re)loads the input from the opened file. A document keeps every object it has read, so a
  // long split loads afresh now and then instead of ending up with the whole input parsed.
  auto fresh = [&]() -> std::expected<void, std::string> {
    src_pages.clear();
    src.reset();
    auto loaded = load_from(*source);
    if (!loaded) return std::unexpected(loaded.error());
    src = std::move(*loaded);
    try {
      src_pages = src->getAllPages();
      // Each piece's pages get a new parent: what they inherited comes along.
      push_down_inherited(*src);
    } catch (const std::exception& e) {
      return std::unexpected(describe(e));
    }
    return {};
  };
  if (auto ok = fresh(); !ok) return Fail("Lỗi tải PDF: " + ok.error());
  const uint32_t n = static_cast<uint32_t>(src_pages.size());

  if (auto made = platform::create_dirs(output_dir); !made) return Fail("Lỗi tạo thư mục đầu ra: " + made.error());

  std::vector<Piece> pieces;
  if (fixed) {
    uint64_t chunks = n / per_file + (n % per_file != 0);
    for (uint64_t c = 1; c <= chunks; ++c) {
      uint64_t first = (c - 1) * per_file + 1, last = std::min<uint64_t>(c * per_file, n);
      Piece p;
      for (uint64_t q = first; q <= last; ++q) p.pages.push_back(static_cast<uint32_t>(q));
      p.name = stem + "_chunk_" + pad(c, 2) + "_pages_" + std::to_string(first) + "-" + std::to_string(last) + ".pdf";
      p.failure = "Lỗi lưu tệp " + std::to_string(c);
      pieces.push_back(std::move(p));
    }
  } else if (by_ranges) {
    auto parts = range_parts(ranges.value_or("1"));
    if (parts.empty()) return Fail("Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)");
    for (size_t k = 0; k < parts.size(); ++k) {
      Piece p;
      p.pages = parse_page_ranges(parts[k], n);
      if (p.pages.empty()) continue;
      p.name = stem + "_part" + std::to_string(k + 1) + "_" + part_label(parts[k]) + ".pdf";
      p.failure = "Lỗi lưu phần " + std::to_string(k + 1);
      pieces.push_back(std::move(p));
    }
  } else {
    for (uint32_t q = 1; q <= n; ++q)
      pieces.push_back({{q}, stem + "_page_" + pad(q, 3) + ".pdf", "Lỗi lưu trang " + std::to_string(q)});
  }

  SaveOptions options;
  options.min_version = src->getPDFVersion();
  std::vector<std::string> written;
  size_t pages_since_load = 0;
  for (auto& p : pieces) {
    std::string out = platform::native_join(output_dir, p.name);
    if (pages_since_load >= pages_per_load(n)) {
      if (auto ok = fresh(); !ok) return Fail("Lỗi tải PDF: " + ok.error());
      if (src_pages.size() != n) return Fail("Lỗi tải PDF: " + file + ": the file changed while it was being split");
      pages_since_load = 0;
    }
    pages_since_load += p.pages.size();
    options.encryption_from = src->isEncrypted() ? src.get() : nullptr;  // pieces stay as protected as the input
    Doc piece;
    try {
      piece = make_piece(*src, src_pages, p.pages);
    } catch (const std::exception& e) {
      return Fail(p.failure + ": " + describe(e));
    }
    auto saved = save(std::move(piece), out, options);
    if (!saved) return Fail(p.failure + ": " + saved.error());
    written.push_back(out);
  }
  return written;
}

}  // namespace pelvaro::pdf
