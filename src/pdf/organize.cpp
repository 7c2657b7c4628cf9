#include "pdf/organize.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <map>
#include <set>
#include <memory>

#include "pdf/document.h"
#include "pdf/page_copy.h"
#include "pdf/pages_source.h"
#include "pdf/pages_tree.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

namespace {

using Fail = std::unexpected<std::string>;

struct Entry {
  QPDFObjectHandle page;
  int64_t rotation = 0;
  bool blank = false;
};

// A second page object for a page listed again: same content and resources, its own entries
// (so its own rotation) and its own annotations.
QPDFObjectHandle duplicate_page(QPDF& doc, QPDFObjectHandle original,
                                std::unique_ptr<QPDFAcroFormDocumentHelper>& forms) {
  auto copy = doc.makeIndirectObject(original.shallowCopy());
  auto annots = original.getKey("/Annots");
  if (!annots.isArray()) return copy;
  copy.replaceKey("/Annots", QPDFObjectHandle::newArray(annots.getArrayAsVector()));
  try {
    if (!forms) forms = std::make_unique<QPDFAcroFormDocumentHelper>(doc);
    forms->fixCopiedAnnotations(copy, original, *forms);
  } catch (const std::exception&) {
    // Annotations the helper cannot copy stay shared with the first listing.
    return copy;
  }
  // The copies still name the first listing as their page.
  std::set<QPDFObjGen> shared;
  for (auto a : annots.getArrayAsVector()) shared.insert(a.getObjGen());
  auto own = copy.getKey("/Annots");
  if (own.isArray())
    for (auto a : own.getArrayAsVector())
      if (a.isDictionary() && a.hasKey("/P") && !shared.count(a.getObjGen())) a.replaceKey("/P", copy);
  return copy;
}

}  // namespace

int64_t add_rotation(int64_t old, int64_t delta) {
  __int128 sum = static_cast<__int128>(old) + delta;
  return static_cast<int64_t>(sum % 360);
}

std::expected<std::string, std::string> organize_pdf(const std::string& file,
                                                     const std::vector<PageEditInstruction>& instructions,
                                                     const std::string& output_path) {
  auto loaded = load_for_pages(file);
  if (!loaded) return Fail("Lỗi tải PDF: " + loaded.error());
  QPDF& doc = **loaded;

  // The pages first: reading them repoints a catalog whose Pages names a page or an inner node.
  std::vector<QPDFObjectHandle> pages;
  try {
    for (auto page : doc.getAllPages())
      if (page.isDictionary()) pages.push_back(page);  // a stream or array is no page to list
  } catch (const std::exception& e) {
    return Fail("Lỗi tải PDF: " + describe(e));
  }
  const uint32_t n = static_cast<uint32_t>(pages.size());

  auto root = page_tree_root(doc);
  if (!root) return Fail("Không tìm thấy Pages trong Catalog: " + root.error());

  std::vector<Entry> entries;
  try {
    // Every kept page gets the root as parent: what it inherited from the nodes comes along,
    // and the root keeps nothing a blank page could inherit.
    push_down_inherited(doc);
    drop_missing_contents(doc);
    if (root->isDictionary())
      for (auto* key : kInheritableKeys) root->removeKey(key);

    std::map<QPDFObjGen, int> listed;
    std::unique_ptr<QPDFAcroFormDocumentHelper> forms;
    // First every listing gets its page object, copies made from the untouched pages ...
    for (const auto& ins : instructions) {
      if (ins.deleted) continue;
      if (ins.blank.value_or(false) || !ins.originalPage) {
        auto page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", *root);
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595.28 841.89]"));
        if (ins.rotation != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(ins.rotation));
        entries.push_back({doc.makeIndirectObject(page), 0, true});
        continue;
      }
      uint32_t p = *ins.originalPage;
      if (p - 1 >= n) continue;  // 0 wraps around and is dropped too
      auto page = pages[p - 1];
      if (listed[page.getObjGen()]++ > 0) page = duplicate_page(doc, page, forms);
      entries.push_back({page, ins.rotation, false});
    }
    // ... then each listing's rotation acts on its own object.
    for (auto& e : entries) {
      if (e.blank || e.rotation == 0) continue;
      auto rotate = e.page.getKey("/Rotate");
      int64_t old = rotate.isInteger() ? rotate.getIntValue() : 0;
      e.page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(add_rotation(old, e.rotation)));
    }
  } catch (const std::exception& e) {
    return Fail("Lỗi tải PDF: " + describe(e));
  }

  if (entries.empty()) return Fail("Không có trang nào được giữ lại sau khi chỉnh sửa");
  if (!root->isDictionary()) return Fail("Không thể cập nhật Pages dictionary: the page-tree root is not a dictionary");

  auto kids = QPDFObjectHandle::newArray();
  for (auto& e : entries) {
    e.page.replaceKey("/Parent", *root);
    kids.appendItem(e.page);
  }
  root->replaceKey("/Kids", kids);
  root->replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(entries.size())));
  try {
    doc.updateAllPagesCache();
  } catch (const std::exception&) {
    // The writer walks the tree from the catalog; a stale page cache does not matter to it.
  }

  platform::create_parent_dirs_quietly(output_path);
  auto saved = save(std::move(*loaded), output_path);
  if (!saved) return Fail("Lỗi lưu file: " + saved.error());
  return output_path;
}

}  // namespace pelvaro::pdf
