#include "pdf/split.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <cstdio>
#include <map>
#include <memory>

#include "pdf/document.h"
#include "pdf/page_copy.h"
#include "pdf/pages_source.h"
#include "pdf/page_ranges.h"
#include "pdf/pages_tree.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pelvaro::pdf {

namespace {

using Fail = std::unexpected<std::string>;

// Catalog entries that address the pages or the whole document's structure: a piece builds
// the ones it keeps anew, pruned to its pages, and drops the others, which would drag in what
// its pages do not use.
bool structural_catalog_key(const std::string& key) {
  static const char* const keys[] = {"/Type",     "/Pages",  "/Outlines",   "/Names",       "/Dests",
                                     "/AcroForm", "/StructTreeRoot", "/PageLabels", "/OpenAction",
                                     "/Threads",  "/Perms",  "/Collection", "/Legal",       "/AA",
                                     "/SpiderInfo"};
  for (auto* k : keys)
    if (key == k) return true;
  return false;
}

// Outline entries that tie an item into its tree; a piece links its items anew. /SE names a
// structure element, which would drag in the structure tree of the whole document.
bool outline_link_key(const std::string& key) {
  static const char* const keys[] = {"/Parent", "/First", "/Last", "/Next", "/Prev", "/Count", "/SE"};
  for (auto* k : keys)
    if (key == k) return true;
  return false;
}

template <class V>
void add_by_page(std::unordered_map<size_t, std::vector<V>>& by_page, std::optional<size_t> page, V v) {
  if (page) by_page[*page].push_back(std::move(v));
}

// What the pieces need to know about the whole document, read once per load.
struct SourceIndex {
  PageTree tree;

  // Named destinations whose page is known: Names/Dests (string keys) and the catalog's Dests
  // (name keys), in their order, indexed by page.
  struct Named {
    std::string key;
    QPDFObjectHandle value;
    size_t page;
  };
  std::vector<Named> tree_names, dict_names;
  std::unordered_map<size_t, std::vector<size_t>> tree_names_by_page, dict_names_by_page;
  std::map<std::string, size_t> tree_name_page, dict_name_page;

  // Outline items in tree order (a parent before its children).
  struct Item {
    QPDFObjectHandle obj;
    int parent = -1;
    std::vector<int> children;
    bool open = false;
  };
  QPDFObjectHandle outlines = QPDFObjectHandle::newNull();
  std::vector<Item> items;
  std::vector<int> top_items;
  std::unordered_map<size_t, std::vector<int>> items_by_page;
  bool outline_open = true;

  std::unique_ptr<QPDFPageLabelDocumentHelper> labels;

  // Form fields in tree order, and the ones each page has a widget of.
  struct Field {
    QPDFObjectHandle obj;
    int parent = -1;
  };
  QPDFObjectHandle acroform = QPDFObjectHandle::newNull();
  std::vector<Field> fields;
  std::unordered_map<QPDFObjGen, int, ObjGenHash> field_index;
  std::vector<int> top_fields;

  QPDFObjectHandle embedded_files = QPDFObjectHandle::newNull();

  ContentNames content_names;

  explicit SourceIndex(QPDF& doc) : tree(doc) {
    auto catalog = doc.getRoot();
    read_names(doc, catalog);
    read_outline(catalog);
    QPDFPageLabelDocumentHelper helper(doc);
    if (helper.hasPageLabels()) labels = std::make_unique<QPDFPageLabelDocumentHelper>(doc);
    read_form(catalog);
  }

  // The page a destination leads to: explicit, or by name through the document's names.
  std::optional<size_t> target(QPDFObjectHandle dest) const {
    if (dest.isName() || dest.isString()) {
      bool by_name = dest.isName();
      std::string key = by_name ? dest.getName().substr(1) : dest.getUTF8Value();
      const auto& first = by_name ? dict_name_page : tree_name_page;
      const auto& second = by_name ? tree_name_page : dict_name_page;
      if (auto at = first.find(key); at != first.end()) return at->second;
      if (auto at = second.find(key); at != second.end()) return at->second;
      return std::nullopt;
    }
    return tree.target(dest);
  }

  // The destination of an outline item or link: /Dest, or the /D of a GoTo action.
  std::optional<size_t> item_target(QPDFObjectHandle item) const {
    if (item.hasKey("/Dest")) return target(item.getKey("/Dest"));
    auto action = item.getKey("/A");
    if (!action.isDictionary()) return std::nullopt;
    auto s = action.getKey("/S");
    if (!s.isName() || s.getName() != "/GoTo") return std::nullopt;
    return target(action.getKey("/D"));
  }

 private:
  void read_names(QPDF& doc, QPDFObjectHandle catalog) {
    auto names = catalog.getKey("/Names");
    if (names.isDictionary()) {
      embedded_files = names.getKey("/EmbeddedFiles");
      auto dests = names.getKey("/Dests");
      if (dests.isDictionary()) {
        try {
          QPDFNameTreeObjectHelper helper(dests, doc, false);
          for (auto [key, value] : helper) {
            auto page = tree.target(value);
            if (!page) continue;
            tree_name_page.emplace(key, *page);
            tree_names_by_page[*page].push_back(tree_names.size());
            tree_names.push_back({key, value, *page});
          }
        } catch (const std::exception&) {
          // A broken tree keeps the entries read before the fault.
        }
      }
    }
    auto dests = catalog.getKey("/Dests");
    if (dests.isDictionary()) {
      for (auto& [key, value] : dests.ditems()) {
        auto page = tree.target(value);
        if (!page) continue;
        dict_name_page.emplace(key.substr(1), *page);
        dict_names_by_page[*page].push_back(dict_names.size());
        dict_names.push_back({key, value, *page});
      }
    }
  }

  void read_outline(QPDFObjectHandle catalog) {
    outlines = catalog.getKey("/Outlines");
    if (!outlines.isDictionary()) return;
    ObjGenSet seen;
    std::vector<std::pair<QPDFObjectHandle, int>> stack;  // item, its parent's index
    stack.emplace_back(outlines.getKey("/First"), -1);
    while (!stack.empty()) {
      auto [obj, parent] = stack.back();
      stack.pop_back();
      if (!obj.isDictionary() || (obj.isIndirect() && !seen.insert(obj.getObjGen()).second)) continue;
      int at = static_cast<int>(items.size());
      auto count = obj.getKey("/Count");
      items.push_back({obj, parent, {}, count.isInteger() && count.getIntValue() > 0});
      (parent < 0 ? top_items : items[parent].children).push_back(at);
      add_by_page(items_by_page, item_target(obj), at);
      // The next sibling waits until this item's children are read.
      stack.emplace_back(obj.getKey("/Next"), parent);
      stack.emplace_back(obj.getKey("/First"), at);
    }
  }

  void read_form(QPDFObjectHandle catalog) {
    acroform = catalog.getKey("/AcroForm");
    if (!acroform.isDictionary()) return;
    auto top = acroform.getKey("/Fields");
    if (!top.isArray()) return;
    std::vector<std::pair<QPDFObjectHandle, int>> stack;
    auto items = top.getArrayAsVector();
    for (auto it = items.rbegin(); it != items.rend(); ++it) stack.emplace_back(*it, -1);
    while (!stack.empty()) {
      auto [obj, parent] = stack.back();
      stack.pop_back();
      if (!obj.isIndirect() || !obj.isDictionary() || field_index.count(obj.getObjGen())) continue;
      int at = static_cast<int>(fields.size());
      field_index[obj.getObjGen()] = at;
      fields.push_back({obj, parent});
      if (parent < 0) top_fields.push_back(at);
      auto kids = obj.getKey("/Kids");
      if (!kids.isArray()) continue;
      auto list = kids.getArrayAsVector();
      for (auto it = list.rbegin(); it != list.rend(); ++it) stack.emplace_back(*it, at);
    }
  }
};

// Makes one piece: a new document holding the pages at `positions` (0-based, ascending) of
// `src`, with its document information and the parts of the catalog that lead into those pages.
class PieceMaker {
 public:
  PieceMaker(QPDF& src, SourceIndex& index, const std::vector<size_t>& positions)
      : src_(src),
        index_(index),
        positions_(positions),
        piece_(create_empty_of_version(src.getPDFVersion())),
        dest_(*piece_),
        root_(dest_.getRoot().getKey("/Pages")),
        catalog_(dest_.getRoot()),
        copier_(dest_, index.tree) {
    copier_.prune_resources = true;
    copier_.content_names = &index.content_names;
  }

  Doc make() {
    auto pages = reserve_pages();
    keep_fields();
    copy_pages(pages);
    copy_catalog_entries();
    add_names();
    add_dests();
    add_outline();
    add_page_labels();
    add_form();
    add_info();
    return std::move(piece_);
  }

 private:
  std::vector<QPDFObjectHandle> reserve_pages() {
    // A reference to a node of the page tree that holds pages of the piece leads to its root.
    for (auto& [og, range] : index_.tree.nodes) {
      auto at = std::lower_bound(positions_.begin(), positions_.end(), range.first);
      if (at != positions_.end() && *at <= range.second) copier_.map(og, root_);
    }
    return copier_.reserve_pages(positions_);
  }

  // Fields with a widget on the piece's pages, with their ancestors; their /Kids keep only
  // those, so a field does not drag in its widgets on other pages.
  void keep_fields() {
    keep_field_.assign(index_.fields.size(), 0);
    for (size_t p : positions_) {
      auto annots = index_.tree.pages[p].getKey("/Annots");
      if (!annots.isArray()) continue;
      for (auto& a : annots.aitems()) {
        if (!a.isIndirect()) continue;
        auto f = index_.field_index.find(a.getObjGen());
        for (int at = f == index_.field_index.end() ? -1 : f->second; at >= 0 && !keep_field_[at];
             at = index_.fields[at].parent)
          keep_field_[at] = 1;
      }
    }
    for (size_t i = 0; i < index_.fields.size(); ++i)
      if (keep_field_[i])
        copier_.restrict(index_.fields[i].obj.getObjGen(), "/Kids", [this](QPDFObjectHandle h) { return kept_field(h); });
  }

  bool kept_field(QPDFObjectHandle h) const {
    if (!h.isIndirect()) return false;
    auto f = index_.field_index.find(h.getObjGen());
    return f != index_.field_index.end() && keep_field_[f->second];
  }

  void copy_pages(const std::vector<QPDFObjectHandle>& pages) {
    copier_.copy_pages();
    auto kids = QPDFObjectHandle::newArray();
    for (auto page : pages) {
      page.replaceKey("/Parent", root_);
      kids.appendItem(page);
    }
    root_.replaceKey("/Kids", kids);
    root_.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(positions_.size())));
  }

  void copy_catalog_entries() {
    for (auto& [key, value] : src_.getRoot().ditems())
      if (!structural_catalog_key(key)) catalog_.replaceKey(key, copier_.copy(value));
  }

  // The entries of `by_page` for the piece's pages, in the document's order.
  std::vector<size_t> on_pages(const std::unordered_map<size_t, std::vector<size_t>>& by_page) const {
    std::vector<size_t> picked;
    for (size_t p : positions_)
      if (auto at = by_page.find(p); at != by_page.end()) picked.insert(picked.end(), at->second.begin(), at->second.end());
    std::sort(picked.begin(), picked.end());
    return picked;
  }

  // Named destinations of the piece's pages (string keys), and the attachments.
  void add_names() {
    auto names = QPDFObjectHandle::newDictionary();
    auto picked = on_pages(index_.tree_names_by_page);
    if (!picked.empty()) {
      auto list = QPDFObjectHandle::newArray();
      for (size_t i : picked) {
        list.appendItem(QPDFObjectHandle::newString(index_.tree_names[i].key));
        list.appendItem(copier_.copy(index_.tree_names[i].value));
      }
      auto tree = QPDFObjectHandle::newDictionary();
      tree.replaceKey("/Names", list);
      names.replaceKey("/Dests", dest_.makeIndirectObject(tree));
    }
    if (!index_.embedded_files.isNull()) names.replaceKey("/EmbeddedFiles", copier_.copy(index_.embedded_files));
    if (!names.getKeys().empty()) catalog_.replaceKey("/Names", names);
  }

  // Named destinations of the piece's pages held in the catalog's Dests (name keys).
  void add_dests() {
    auto picked = on_pages(index_.dict_names_by_page);
    if (picked.empty()) return;
    auto dests = QPDFObjectHandle::newDictionary();
    for (size_t i : picked) dests.replaceKey(index_.dict_names[i].key, copier_.copy(index_.dict_names[i].value));
    catalog_.replaceKey("/Dests", dest_.makeIndirectObject(dests));
  }

  // Outline items that lead into the piece, with their ancestors.
  void add_outline() {
    keep_item_.assign(index_.items.size(), 0);
    for (size_t p : positions_)
      if (auto at = index_.items_by_page.find(p); at != index_.items_by_page.end())
        for (int i : at->second)
          for (int up = i; up >= 0 && !keep_item_[up]; up = index_.items[up].parent) keep_item_[up] = 1;
    if (std::find(keep_item_.begin(), keep_item_.end(), 1) == keep_item_.end()) return;
    items_.assign(index_.items.size(), QPDFObjectHandle());
    for (size_t i = 0; i < index_.items.size(); ++i) {
      if (!keep_item_[i]) continue;
      auto item = QPDFObjectHandle::newDictionary();
      for (auto& [key, value] : index_.items[i].obj.ditems())
        if (!outline_link_key(key)) item.replaceKey(key, copier_.copy(value));
      items_[i] = dest_.makeIndirectObject(item);
    }
    auto outline_root = dest_.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    long long visible = link_items(outline_root, index_.top_items);
    outline_root.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
    catalog_.replaceKey("/Outlines", outline_root);
  }

  // Links the kept items among `children` under `parent` and answers how many items show under
  // it when it is open.
  long long link_items(QPDFObjectHandle parent, const std::vector<int>& children) {
    std::vector<int> kept;
    for (int c : children)
      if (keep_item_[c]) kept.push_back(c);
    long long visible = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
      auto item = items_[kept[k]];
      const auto& source = index_.items[kept[k]];
      item.replaceKey("/Parent", parent);
      if (k > 0) item.replaceKey("/Prev", items_[kept[k - 1]]);
      if (k + 1 < kept.size()) item.replaceKey("/Next", items_[kept[k + 1]]);
      long long below = link_items(item, source.children);
      if (below > 0) item.replaceKey("/Count", QPDFObjectHandle::newInteger(source.open ? below : -below));
      visible += 1 + (source.open ? below : 0);
    }
    if (!kept.empty()) {
      parent.replaceKey("/First", items_[kept.front()]);
      parent.replaceKey("/Last", items_[kept.back()]);
    }
    return visible;
  }

  // Each page keeps the label it shows in the whole document.
  void add_page_labels() {
    if (!index_.labels) return;
    std::vector<QPDFObjectHandle> nums;
    for (size_t k = 0; k < positions_.size();) {
      size_t run = k;
      while (run + 1 < positions_.size() && positions_[run + 1] == positions_[run] + 1) ++run;
      index_.labels->getLabelsForPageRange(static_cast<long long>(positions_[k]),
                                           static_cast<long long>(positions_[run]), static_cast<long long>(k), nums);
      k = run + 1;
    }
    auto list = QPDFObjectHandle::newArray();
    for (auto& n : nums) list.appendItem(copier_.copy(n));
    auto labels = QPDFObjectHandle::newDictionary();
    labels.replaceKey("/Nums", list);
    catalog_.replaceKey("/PageLabels", labels);
  }

  // The form, with the fields whose widgets are on the piece's pages. (XFA describes the form
  // of the whole document, so it stays behind.)
  void add_form() {
    if (std::find(keep_field_.begin(), keep_field_.end(), 1) == keep_field_.end()) return;
    auto form = QPDFObjectHandle::newDictionary();
    for (auto& [key, value] : index_.acroform.ditems()) {
      if (key == "/XFA") continue;
      if (key == "/Fields" || key == "/CO") {
        auto list = QPDFObjectHandle::newArray();
        if (value.isArray())
          for (auto& f : value.aitems())
            if (kept_field(f)) list.appendItem(copier_.copy(f));
        form.replaceKey(key, list);
        continue;
      }
      form.replaceKey(key, copier_.copy(value));
    }
    catalog_.replaceKey("/AcroForm", form);
  }

  void add_info() {
    auto info = src_.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return;
    auto copied = copier_.copy(info);
    if (copied.isDictionary())
      dest_.getTrailer().replaceKey("/Info", copied.isIndirect() ? copied : dest_.makeIndirectObject(copied));
  }

  QPDF& src_;
  SourceIndex& index_;
  const std::vector<size_t>& positions_;
  Doc piece_;
  QPDF& dest_;
  QPDFObjectHandle root_, catalog_;
  PageCopier copier_;
  std::vector<char> keep_field_, keep_item_;  // by index in the source's fields and outline items
  std::vector<QPDFObjectHandle> items_;       // the copies of the kept outline items
};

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

namespace {

// One load of the input. Copies made from it read their stream data through it until written.
struct Loaded {
  std::shared_ptr<InputSource> source;
  Doc src;
  std::unique_ptr<SourceIndex> index;

  // (Re)loads the input from the opened file. A document keeps every object it has read, so a
  // long split loads afresh now and then instead of ending up with the whole input parsed.
  std::expected<void, std::string> fresh() {
    index.reset();
    src.reset();
    auto loaded = load_from(source);
    if (!loaded) return std::unexpected(loaded.error());
    src = std::move(*loaded);
    try {
      // Each piece's pages get a new parent: what they inherited comes along.
      push_down_inherited(*src);
      index = std::make_unique<SourceIndex>(*src);
    } catch (const std::exception& e) {
      return std::unexpected(describe(e));
    }
    return {};
  }
};

// Whether loading afresh now and then keeps a load small: not when most objects live in object
// streams, which qpdf parses whole, so that reading the pages has read about all of it anyway.
bool reloading_helps(QPDF& doc) {
  size_t in_streams = 0, total = 0;
  for (auto& [og, entry] : doc.getXRefTable()) {
    ++total;
    if (entry.getType() == 2) ++in_streams;
  }
  return in_streams * 2 < total;
}

unsigned choose_workers(unsigned asked, size_t pieces) {
  unsigned n = asked ? asked : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<unsigned>(std::min<size_t>(n, std::max<size_t>(pieces, 1)));
}

}  // namespace

std::expected<std::vector<std::string>, std::string> split_pdf(const std::string& file, const std::string& mode,
                                                               const std::optional<std::string>& ranges,
                                                               std::optional<uint32_t> pages_per_file,
                                                               const std::string& output_dir) {
  return split_pdf(file, mode, ranges, pages_per_file, output_dir, 0);
}

std::expected<std::vector<std::string>, std::string> split_pdf(const std::string& file, const std::string& mode,
                                                               const std::optional<std::string>& ranges,
                                                               std::optional<uint32_t> pages_per_file,
                                                               const std::string& output_dir, unsigned workers) {
  const bool fixed = mode == "fixed_count", by_ranges = mode == "ranges";
  const uint32_t per_file = pages_per_file.value_or(1);
  if (fixed && per_file == 0) return Fail("Số trang mỗi file phải lớn hơn 0");
  const std::string stem = split_stem(file);

  Loaded first;
  auto source = open_for_pages(file);
  if (!source) return Fail("Lỗi tải PDF: " + source.error());
  first.source = *source;
  if (auto ok = first.fresh(); !ok) return Fail("Lỗi tải PDF: " + ok.error());
  const uint32_t n = static_cast<uint32_t>(first.index->tree.pages.size());

  if (auto made = platform::create_dirs(output_dir); !made) return Fail("Lỗi tạo thư mục đầu ra: " + made.error());

  std::vector<Piece> pieces;
  if (fixed) {
    uint64_t chunks = n / per_file + (n % per_file != 0);
    for (uint64_t c = 1; c <= chunks; ++c) {
      uint64_t first_page = (c - 1) * per_file + 1, last = std::min<uint64_t>(c * per_file, n);
      Piece p;
      for (uint64_t q = first_page; q <= last; ++q) p.pages.push_back(static_cast<uint32_t>(q));
      p.name = stem + "_chunk_" + pad(c, 2) + "_pages_" + std::to_string(first_page) + "-" + std::to_string(last) + ".pdf";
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

  // One load makes every piece, on this thread: once its pages are read a load holds much of the
  // document (all of it where object streams hold the objects), so a load for each thread would
  // multiply that. Other threads write the pieces made; a piece is made and written the same way
  // whatever thread writes it, so the files do not depend on the number of threads. (Encrypted
  // pieces are written here: the writer takes the encryption from the load.)
  auto loaded = std::make_shared<Loaded>(std::move(first));
  const bool reload = reloading_helps(*loaded->src);
  const unsigned threads = choose_workers(workers, pieces.size());
  const unsigned writers = threads > 1 && !loaded->src->isEncrypted() ? threads - 1 : 0;

  std::vector<std::string> outputs(pieces.size()), errors(pieces.size());
  // Pieces are written beside their names and put in place together at the end.
  std::vector<platform::AtomicFile> pending(pieces.size());
  std::atomic<size_t> first_failure{pieces.size()};
  auto fail_at = [&](size_t i, std::string error) {
    errors[i] = std::move(error);
    size_t seen = first_failure.load();
    while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
    }
  };
  SaveOptions options;
  options.deterministic_id = true;
  auto write = [&](size_t i, Doc piece, QPDF* encryption) {
    SaveOptions own = options;
    own.encryption_from = encryption;  // pieces stay as protected as the input
    auto saved = save_unrenamed(std::move(piece), outputs[i], own);
    if (!saved) return fail_at(i, pieces[i].failure + ": " + saved.error());
    pending[i] = std::move(*saved);
  };

  struct Job {
    size_t index;
    Doc piece;
    std::shared_ptr<Loaded> from;  // what the piece reads its stream data through
  };
  std::mutex mutex;
  std::condition_variable queued, taken;
  std::deque<Job> jobs;
  bool closed = false;
  const size_t capacity = writers;  // pieces made and waiting: one for each writer
  {
    std::vector<std::jthread> helpers;
    // Declared after the threads, so that they are told to finish before they are waited for.
    struct Close {
      std::mutex& m;
      bool& closed;
      std::condition_variable& cv;
      ~Close() {
        {
          std::lock_guard lock(m);
          closed = true;
        }
        cv.notify_all();
      }
    } close{mutex, closed, queued};
    for (unsigned t = 0; t < writers; ++t)
      helpers.emplace_back([&] {
        read_copies_on_this_thread();
        for (;;) {
          Job job;
          {
            std::unique_lock lock(mutex);
            queued.wait(lock, [&] { return !jobs.empty() || closed; });
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.pop_front();
          }
          taken.notify_one();
          if (job.index < first_failure.load()) write(job.index, std::move(job.piece), nullptr);
          job.piece.reset();
          job.from.reset();
        }
      });

    size_t pages_since_load = 0;
    for (size_t i = 0; i < pieces.size() && i < first_failure.load(); ++i) {
      auto& p = pieces[i];
      if (reload && pages_since_load >= pages_per_load(n)) {
        // Pieces still being written keep the load they were made from.
        auto next = std::make_shared<Loaded>();
        next->source = loaded->source;
        if (auto ok = next->fresh(); !ok) {
          fail_at(i, "Lỗi tải PDF: " + ok.error());
          break;
        }
        if (next->index->tree.pages.size() != n) {
          fail_at(i, "Lỗi tải PDF: " + file + ": the file changed while it was being split");
          break;
        }
        loaded = std::move(next);
        pages_since_load = 0;
      }
      pages_since_load += p.pages.size();
      Doc piece;
      try {
        std::vector<size_t> positions;
        for (uint32_t q : p.pages) positions.push_back(q - 1);
        piece = PieceMaker(*loaded->src, *loaded->index, positions).make();
      } catch (const std::exception& e) {
        fail_at(i, p.failure + ": " + describe(e));
        break;
      }
      outputs[i] = platform::native_join(output_dir, p.name);
      if (writers == 0) {
        write(i, std::move(piece), loaded->src->isEncrypted() ? loaded->src.get() : nullptr);
        continue;
      }
      {
        std::unique_lock lock(mutex);
        taken.wait(lock, [&] { return jobs.size() < capacity; });
        jobs.push_back({i, std::move(piece), loaded});
      }
      queued.notify_one();
    }
  }

  // As when one thread writes the pieces in turn: the pieces before the failed one are in place,
  // and nothing from it on (files of those names stay as they were).
  size_t failed = first_failure.load();
  for (size_t i = failed; i < pieces.size(); ++i) pending[i].discard();
  if (auto put = platform::commit_all(std::span(pending).first(failed)); !put)
    return Fail(pieces[put.error().index].failure + ": " + put.error().error);
  if (failed < pieces.size()) return Fail(errors[failed]);
  return outputs;
}

}  // namespace pelvaro::pdf
