#include "pdf/pages_tree.h"

#include <set>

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

void push_down_inherited(QPDF& doc) { doc.pushInheritedAttributesToPage(); }

}  // namespace pelvaro::pdf
