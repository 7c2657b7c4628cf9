#include "pdf/merge.h"

#include "pdf/document.h"
#include "pdf/page_copy.h"
#include "pdf/pages_source.h"
#include "pdf/page_ranges.h"
#include "pdf/pages_tree.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

namespace {

using Fail = std::unexpected<std::string>;

// Readers refuse a document without pages, so a merge that keeps none writes nothing.
const char* const kNothingKept = "Không có trang nào được chọn để gộp";

// The pages (1-based) of `doc` that the range text for `path` keeps; nothing when the file is
// kept whole.
std::optional<std::vector<uint32_t>> selection(QPDF& doc, const std::string& path,
                                               const std::optional<PageRangeMap>& ranges) {
  if (!ranges || ranges->empty()) return std::nullopt;
  auto it = ranges->find(path);
  if (it == ranges->end()) return std::nullopt;
  return parse_page_ranges(it->second, static_cast<uint32_t>(doc.getAllPages().size()));
}

void filter_in_place(QPDF& doc, const std::string& path, const std::optional<PageRangeMap>& ranges) {
  auto keep = selection(doc, path, ranges);
  if (!keep) return;
  delete_pages(doc, complement(*keep, static_cast<uint32_t>(doc.getAllPages().size())));
}

}  // namespace

std::expected<std::string, std::string> merge_pdfs(const std::vector<std::string>& files,
                                                   const std::optional<PageRangeMap>& page_ranges,
                                                   const std::string& output_path) {
  if (files.empty()) return Fail("Danh sách file cần gộp rỗng");

  if (files.size() == 1) {
    auto doc = load_for_pages(files[0]);
    if (!doc) return Fail("Lỗi tải PDF: " + doc.error());
    size_t kept = 0;
    try {
      filter_in_place(**doc, files[0], page_ranges);
      kept = pages(**doc).size();
    } catch (const std::exception& e) {
      return Fail("Lỗi tải PDF: " + describe(e));
    }
    if (kept == 0) return Fail(kNothingKept);
    auto saved = save(std::move(*doc), output_path);
    if (!saved) return Fail("Lỗi lưu PDF: " + saved.error());
    return output_path;
  }

  auto base_doc = load_for_pages(files[0]);
  if (!base_doc) return Fail("Lỗi mở file '" + files[0] + "': " + base_doc.error());
  QPDF& base = **base_doc;
  long long total = 0;
  try {
    filter_in_place(base, files[0], page_ranges);
    total = static_cast<long long>(base.getAllPages().size());
  } catch (const std::exception& e) {
    return Fail("Lỗi mở file '" + files[0] + "': " + describe(e));
  }

  for (size_t i = 1; i < files.size(); ++i) {
    const std::string& path = files[i];
    auto other = load_for_pages(path);
    if (!other) return Fail("Lỗi mở file '" + path + "': " + other.error());

    auto root = page_tree_root(base);
    if (!root) return Fail("Không tìm thấy Pages trong Catalog: " + root.error());
    if (!root->isDictionary()) return Fail("Không thể sửa Pages object: the page-tree root is not a dictionary");
    auto kids = root->getKey("/Kids");
    if (!kids.isArray()) return Fail("Không thể đọc Kids array: the page-tree root has no /Kids array");
    // What the base's root would hand down to a page that lacks it.
    bool root_rotates = root->hasKey("/Rotate");
    bool root_crops = root->hasKey("/CropBox");

    try {
      QPDF& src = **other;
      auto keep = selection(src, path, page_ranges);
      // The appended pages get a new parent: what they inherited from their own nodes comes along.
      push_down_inherited(src);
      PageTree tree(src);
      std::vector<size_t> positions;
      if (keep) {
        for (uint32_t p : *keep) positions.push_back(p - 1);
      } else {
        for (size_t p = 0; p < tree.pages.size(); ++p) positions.push_back(p);
      }
      // The file's pages are copied together, so its links lead to their copies; its names do
      // not come along, so named destinations become explicit ones.
      PageCopier copier(base, tree);
      NamedDests names(src);
      copier.resolve_name = [&](QPDFObjectHandle name) { return names.find(name); };
      auto copies = copier.reserve_pages(positions);
      copier.copy_pages();
      for (auto& copy : copies) {
        copy.replaceKey("/Parent", *root);
        if (root_rotates && !copy.hasKey("/Rotate")) copy.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
        if (root_crops && !copy.hasKey("/CropBox") && copy.hasKey("/MediaBox"))
          copy.replaceKey("/CropBox", copy.getKey("/MediaBox"));
        kids.appendItem(copy);
        ++total;
      }
    } catch (const std::exception& e) {
      return Fail("Lỗi mở file '" + path + "': " + describe(e));
    }
    root->replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    // The copied objects read their stream data from the file, not from this document.
    other->reset();
  }

  try {
    base.updateAllPagesCache();
  } catch (const std::exception&) {
    // The writer walks the tree from the catalog; a stale page cache does not matter to it.
  }
  if (total == 0) return Fail(kNothingKept);
  platform::create_parent_dirs_quietly(output_path);
  auto saved = save(std::move(*base_doc), output_path);
  if (!saved) return Fail("Không thể lưu file gộp: " + saved.error());
  return output_path;
}

}  // namespace pelvaro::pdf
