#include "pdf/merge.h"

#include <deque>
#include <future>
#include <thread>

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

// One input made ready: loaded, filtered, and its kept pages copied apart from the base (the
// base itself: read whole).
struct Prepared {
  std::string error;  // the cause when it cannot be used
  Doc doc;
  std::unique_ptr<PageTree> tree;
  std::vector<size_t> positions;  // the pages kept (the base: its remaining pages)
  std::unique_ptr<PageCopier> copier;  // copies of the kept pages, made apart from the base
  std::vector<QPDFObjectHandle> pages;

  Prepared() = default;
  Prepared(Prepared&&) = default;
  Prepared& operator=(Prepared&& o) noexcept {
    // The copier and the tree hold objects of the document: they go first.
    copier = std::move(o.copier);
    pages = std::move(o.pages);
    tree = std::move(o.tree);
    doc = std::move(o.doc);
    positions = std::move(o.positions);
    error = std::move(o.error);
    return *this;
  }
  ~Prepared() {
    copier.reset();
    tree.reset();
  }
};

Prepared prepare(const std::string& path, const std::optional<PageRangeMap>& ranges, bool base) {
  Prepared p;
  auto doc = load_for_pages(path);
  if (!doc) {
    p.error = doc.error();
    return p;
  }
  p.doc = std::move(*doc);
  try {
    QPDF& src = *p.doc;
    if (base) {
      filter_in_place(src, path, ranges);
      drop_missing_contents(src);
      p.positions.resize(src.getAllPages().size());
      read_all(src);
      return p;
    }
    auto keep = selection(src, path, ranges);
    // The appended pages get a new parent: what they inherited from their own nodes comes along.
    push_down_inherited(src);
    p.tree = std::make_unique<PageTree>(src);
    if (keep) {
      for (uint32_t n : *keep) p.positions.push_back(n - 1);
    } else {
      for (size_t n = 0; n < p.tree->pages.size(); ++n) p.positions.push_back(n);
    }
    // The file's pages are copied together, so its links lead to their copies; its names do
    // not come along, so named destinations become explicit ones.
    p.copier = std::make_unique<PageCopier>(*p.tree);
    NamedDests names(src);
    p.copier->resolve_name = [&](QPDFObjectHandle name) { return names.find(name); };
    p.pages = p.copier->reserve_pages(p.positions);
    p.copier->copy_pages();
    p.copier->resolve_name = nullptr;
  } catch (const std::exception& e) {
    p.error = describe(e);
    p.copier.reset();
    p.pages.clear();
    p.tree.reset();
    p.doc.reset();
  }
  return p;
}

}  // namespace

std::expected<std::string, std::string> merge_pdfs(const std::vector<std::string>& files,
                                                   const std::optional<PageRangeMap>& page_ranges,
                                                   const std::string& output_path) {
  return merge_pdfs(files, page_ranges, output_path, 0);
}

std::expected<std::string, std::string> merge_pdfs(const std::vector<std::string>& files,
                                                   const std::optional<PageRangeMap>& page_ranges,
                                                   const std::string& output_path, unsigned workers) {
  SaveOptions options;
  if (files.empty()) return Fail("Danh sách file cần gộp rỗng");

  if (files.size() == 1) {
    auto doc = load_for_pages(files[0]);
    if (!doc) return Fail("Lỗi tải PDF: " + doc.error());
    size_t kept = 0;
    try {
      filter_in_place(**doc, files[0], page_ranges);
      drop_missing_contents(**doc);
      kept = pages(**doc).size();
    } catch (const std::exception& e) {
      return Fail("Lỗi tải PDF: " + describe(e));
    }
    if (kept == 0) return Fail(kNothingKept);
    auto saved = save(std::move(*doc), output_path, options);
    if (!saved) return Fail("Lỗi lưu PDF: " + saved.error());
    return output_path;
  }

  // Inputs are read and their kept pages copied on other threads, a few files ahead, apart from
  // the base; here the copies join the base one file after the other, in order, and the inputs
  // are let go on other threads again.
  const size_t ahead = workers ? workers : std::min<size_t>(6, std::max(1u, std::thread::hardware_concurrency()));
  std::deque<std::future<Prepared>> ready;
  size_t next = 0;
  auto refill = [&] {
    while (next < files.size() && ready.size() < ahead) {
      size_t i = next++;
      ready.push_back(std::async(std::launch::async, prepare, std::cref(files[i]), std::cref(page_ranges), i == 0));
    }
  };
  refill();
  Prepared first = ready.front().get();
  ready.pop_front();
  refill();
  // The inputs being let go hold objects that joined the base. Declared after it, their tasks
  // are waited for (a future of std::async waits as it goes) before the base goes, whichever
  // way this returns.
  std::vector<std::future<void>> released;
  auto release = [&](Prepared p) {
    released.push_back(std::async(std::launch::async, [p = std::move(p)]() mutable { p = Prepared{}; }));
  };
  if (!first.error.empty()) return Fail("Lỗi mở file '" + files[0] + "': " + first.error);
  QPDF& base = *first.doc;
  long long total = static_cast<long long>(first.positions.size());

  for (size_t i = 1; i < files.size(); ++i) {
    const std::string& path = files[i];
    Prepared other = ready.front().get();
    ready.pop_front();
    refill();
    if (!other.error.empty()) return Fail("Lỗi mở file '" + path + "': " + other.error);

    auto root = page_tree_root(base);
    if (!root) return Fail("Không tìm thấy Pages trong Catalog: " + root.error());
    if (!root->isDictionary()) return Fail("Không thể sửa Pages object: the page-tree root is not a dictionary");
    auto kids = root->getKey("/Kids");
    if (!kids.isArray()) return Fail("Không thể đọc Kids array: the page-tree root has no /Kids array");
    // What the base's root would hand down to a page that lacks it.
    bool root_rotates = root->hasKey("/Rotate");
    bool root_crops = root->hasKey("/CropBox");

    try {
      other.copier->finish(base);
      for (auto& copy : other.pages) {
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
    release(std::move(other));
  }
  for (auto& r : released) r.get();

  try {
    base.updateAllPagesCache();
  } catch (const std::exception&) {
    // The writer walks the tree from the catalog; a stale page cache does not matter to it.
  }
  if (total == 0) return Fail(kNothingKept);
  platform::create_parent_dirs_quietly(output_path);
  auto saved = save(std::move(first.doc), output_path, options);
  if (!saved) return Fail("Không thể lưu file gộp: " + saved.error());
  return output_path;
}

}  // namespace pelvaro::pdf
