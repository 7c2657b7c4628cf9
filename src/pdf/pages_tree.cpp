#include "pdf/pages_tree.h"

#include <set>
#include <utility>

namespace pelvaro::pdf {

const char* const kInheritableKeys[4] = {"/MediaBox", "/CropBox", "/Resources", "/Rotate"};

namespace {

bool is_node(QPDFObjectHandle& h) { return h.isDictionary() && h.getKey("/Kids").isArray(); }

// Drops the deleted pages below `node` and returns the number of pages left under it.
long long prune(QPDFObjectHandle node, const std::set<QPDFObjGen>& gone, std::set<QPDFObjGen>& seen) {
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return 0;  // a loop in the tree
  auto kids = node.getKey("/Kids");
  auto kept = QPDFObjectHandle::newArray();
  long long count = 0;
  for (auto& kid : kids.getArrayAsVector()) {
    if (kid.isIndirect() && gone.count(kid.getObjGen())) continue;
    if (is_node(kid)) {
      count += prune(kid, gone, seen);
    } else if (kid.isDictionary()) {
      ++count;
    }
    kept.appendItem(kid);
  }
  node.replaceKey("/Kids", kept);
  node.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
  return count;
}

}  // namespace

std::vector<uint32_t> complement(const std::vector<uint32_t>& keep, uint32_t count) {
  std::vector<uint32_t> out;
  size_t k = 0;
  for (uint32_t p = 1; p <= count; ++p) {
    while (k < keep.size() && keep[k] < p) ++k;
    if (k < keep.size() && keep[k] == p) continue;
    out.push_back(p);
  }
  return out;
}

void delete_pages(QPDF& doc, const std::vector<uint32_t>& numbers) {
  if (numbers.empty()) return;
  const auto& all = doc.getAllPages();
  std::set<QPDFObjGen> gone;
  for (uint32_t n : numbers)
    if (n >= 1 && n <= all.size()) gone.insert(all[n - 1].getObjGen());
  std::set<QPDFObjGen> seen;
  prune(doc.getRoot().getKey("/Pages"), gone, seen);
  doc.updateAllPagesCache();
}

std::expected<QPDFObjectHandle, std::string> page_tree_root(QPDF& doc) {
  QPDFObjectHandle catalog;
  try {
    catalog = doc.getRoot();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!catalog.isDictionary()) return std::unexpected(std::string("the catalog is not a dictionary"));
  if (!catalog.hasKey("/Pages")) return std::unexpected(std::string("the catalog has no /Pages entry"));
  auto pages = catalog.getKey("/Pages");
  if (!pages.isIndirect()) return std::unexpected(std::string("/Pages is not an indirect reference"));
  return pages;
}

namespace {

const char* const kNoPageTree = "no page tree could be read";

bool same_object(QPDFObjectHandle a, QPDFObjectHandle b) {
  return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
}

// The top of the tree the catalog's `Pages` entry belongs to, found as qpdf's page reader finds it
// (up the `Parent` chain until a loop), but never climbing into a `Parent` that is no node: qpdf
// would take that for the root and read no page at all.
QPDFObjectHandle top_of_tree(QPDFObjectHandle pages) {
  std::set<QPDFObjGen> seen;
  while (pages.isDictionary() && pages.hasKey("/Parent")) {
    if (pages.isIndirect() && !seen.insert(pages.getObjGen()).second) break;
    auto parent = pages.getKey("/Parent");
    if (!parent.isDictionary() || !parent.getKey("/Kids").isArray()) break;
    pages = parent;
  }
  return pages;
}

// What mending makes of one entry of a node's Kids, the one rule of both the mending and the
// walk of a tree that needs none. `reached` (nodes) and `listed` (pages) gather what is kept.
enum class Kid {
  Page,
  Node,
  Cut,     // no dictionary, the catalog, a node without a Kids array, or a node reached again
  Adopt,   // written directly in the array: it becomes an object of its own
  Repeat,  // a page listed again: it shows again, as in viewers, as a copy of its own
};

Kid judge_kid(QPDFObjectHandle kid, QPDFObjGen catalog, std::set<QPDFObjGen>& reached, std::set<QPDFObjGen>& listed) {
  if (!kid.isDictionary()) return Kid::Cut;
  bool indirect = kid.isIndirect();
  if (indirect && kid.getObjGen() == catalog) return Kid::Cut;
  bool node = kid.hasKey("/Kids");
  if (node && !kid.getKey("/Kids").isArray()) return Kid::Cut;
  // A node reached again closes a loop or repeats a shared subtree.
  if (node && indirect && !reached.insert(kid.getObjGen()).second) return Kid::Cut;
  if (!indirect) return Kid::Adopt;
  if (!node && !listed.insert(kid.getObjGen()).second) return Kid::Repeat;
  return node ? Kid::Node : Kid::Page;
}

// The node's Count as written; -1 where it has none (no count of pages matches that).
long long written_count(QPDFObjectHandle node) {
  auto count = node.getKey("/Count");
  return count.isInteger() ? count.getIntValue() : -1;
}

struct Walked {
  explicit Walked(QPDFObjectHandle n) : node(n), kids(n.getKey("/Kids").getArrayAsVector()) {}
  QPDFObjectHandle node;
  std::vector<QPDFObjectHandle> kids;  // as found
  size_t next = 0;
  std::vector<QPDFObjectHandle> kept;
  bool cut = false;  // kept differs from kids
  long long count = 0;
};

}  // namespace

std::expected<void, std::string> mend_page_tree(QPDF& doc) {
  auto catalog = doc.getRoot();
  auto entry = catalog.getKey("/Pages");
  auto root = top_of_tree(entry);
  if (!root.isDictionary()) return std::unexpected(std::string(kNoPageTree));
  bool mended = false;
  if (!root.getKey("/Kids").isArray()) {
    // A catalog naming a single page, as some producers write: viewers show that page.
    if (root.hasKey("/Kids") || !root.isIndirect() || !root.getKey("/Type").isNameAndEquals("/Page"))
      return std::unexpected(std::string(kNoPageTree));
    auto page = root;
    root = doc.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 1 >>"));
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
    page.replaceKey("/Parent", root);
    catalog.replaceKey("/Pages", root);
    return {};
  }
  if (!same_object(entry, root) && root.isIndirect()) {
    catalog.replaceKey("/Pages", root);
    mended = true;
  }
  if (root.hasKey("/Parent")) {
    root.removeKey("/Parent");
    mended = true;
  }

  std::set<QPDFObjGen> reached, listed;  // nodes, pages
  if (root.isIndirect()) reached.insert(root.getObjGen());
  QPDFObjGen catalog_og = catalog.isIndirect() ? catalog.getObjGen() : QPDFObjGen();
  std::vector<Walked> open, done;
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> parents;  // entry, its node
  bool dropped = false;
  open.emplace_back(root);
  while (!open.empty()) {
    if (open.back().next == open.back().kids.size()) {
      Walked finished = std::move(open.back());
      open.pop_back();
      if (!open.empty()) open.back().count += finished.count;
      done.push_back(std::move(finished));
      continue;
    }
    Walked& at = open.back();
    QPDFObjectHandle kid = at.kids[at.next++];
    Kid verdict = judge_kid(kid, catalog_og, reached, listed);
    if (verdict == Kid::Cut) {
      at.cut = dropped = true;
      continue;
    }
    bool node = kid.hasKey("/Kids");
    if (verdict == Kid::Adopt) {
      kid = doc.makeIndirectObject(kid);
      at.cut = true;
    } else if (verdict == Kid::Repeat) {
      kid = doc.makeIndirectObject(kid.shallowCopy());  // qpdf wants an object of its own for it
      at.cut = true;
    }
    at.kept.push_back(kid);
    parents.emplace_back(kid, at.node);
    if (node) {
      open.emplace_back(kid);  // `at` is not used past this point
    } else {
      ++at.count;
    }
  }
  long long total = done.empty() ? 0 : done.back().count;
  // Entries were listed but none of them is a page: nothing a reader could show.
  if (dropped && total == 0) return std::unexpected(std::string(kNoPageTree));

  for (auto& w : done) {
    if (w.cut) {
      w.node.replaceKey("/Kids", QPDFObjectHandle::newArray(w.kept));
      mended = true;
    }
    if (written_count(w.node) != w.count) {
      w.node.replaceKey("/Count", QPDFObjectHandle::newInteger(w.count));
      mended = true;
    }
  }
  // A sound tree keeps its entries' Parent as written (readers that climb it see what is there).
  if (mended)
    for (auto& [kid, node] : parents)
      if (node.isIndirect() && !same_object(kid.getKey("/Parent"), node)) kid.replaceKey("/Parent", node);
  return {};
}

bool SoundTreeWalk::enter(QPDFObjectHandle node) {
  Node n;
  for (auto& kid : node.getKey("/Kids").getArrayAsVector()) {
    // Mending cuts or adopts any direct entry (`judge_kid`), and only object numbers are kept.
    if (!kid.isIndirect()) return false;
    n.kids.push_back(kid.getObjGen());
  }
  n.written = written_count(node);
  open_.push_back(std::move(n));
  return true;
}

bool SoundTreeWalk::start(QPDF& doc) {
  auto catalog = doc.getRoot();
  auto root = catalog.getKey("/Pages");
  // A root with a Parent, or that is no node, is mended.
  if (!root.isIndirect() || !root.isDictionary() || root.hasKey("/Parent") || !root.getKey("/Kids").isArray())
    return false;
  catalog_ = catalog.isIndirect() ? catalog.getObjGen() : QPDFObjGen();
  reached_.insert(root.getObjGen());
  return enter(root);
}

SoundTreeWalk::Step SoundTreeWalk::next(QPDF& doc, QPDFObjectHandle& page) {
  while (!open_.empty()) {
    Node& at = open_.back();
    if (at.next == at.kids.size()) {
      if (at.written != at.count) return Unsound;
      long long count = at.count;
      open_.pop_back();
      if (!open_.empty()) open_.back().count += count;
      continue;
    }
    QPDFObjGen og = at.kids[at.next++];
    QPDFObjectHandle kid = doc.getObjectByObjGen(og);
    switch (judge_kid(kid, catalog_, reached_, listed_)) {
      case Kid::Page:
        ++at.count;
        page = kid;
        return Page;
      case Kid::Node:
        if (!enter(kid)) return Unsound;
        break;
      default:
        return Unsound;
    }
  }
  return End;
}

void push_down_inherited(QPDF& doc) { doc.pushInheritedAttributesToPage(); }

}  // namespace pelvaro::pdf
