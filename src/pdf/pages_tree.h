#pragma once
// Page-tree edits shared by merge, split and page organisation.
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pelvaro::pdf {

// Removes the pages with these 1-based numbers (page-tree order) from the tree and lowers the
// `Count` of every node above them. The pages' content and resources stay in the object table,
// where the writer drops whatever nothing reaches any more.
void delete_pages(QPDF& doc, const std::vector<uint32_t>& numbers);

// The numbers 1..count that `keep` (ascending) does not hold.
std::vector<uint32_t> complement(const std::vector<uint32_t>& keep, uint32_t count);

// The page-tree root: the catalog's `Pages` entry, which must be an indirect reference.
// The error is a description of what is wrong.
std::expected<QPDFObjectHandle, std::string> page_tree_root(QPDF& doc);

// Gives every page its own copy of the attributes it inherits from the page-tree nodes above it
// (MediaBox, CropBox, Resources, Rotate), so the page looks the same under any parent.
void push_down_inherited(QPDF& doc);

// Mends the page tree in memory so that qpdf's page helpers read it as viewers do: the catalog
// names the top of its tree (a lone page gets a root of its own); an entry that leads to a node
// already reached (a loop, a shared subtree) or is no dictionary is cut, so each page counts once,
// in tree order; a page listed twice becomes a second page object. Counts, and in a mended tree
// the Parents, follow. A sound tree is left as it is. The error is the cause when the catalog
// leads to no page tree.
std::expected<void, std::string> mend_page_tree(QPDF& doc);

// Reads the pages of a tree that `mend_page_tree` leaves as it is, one at a time in tree order.
// It keeps object numbers only, so the document may be opened afresh from the same file between
// pages (qpdf holds every object it has parsed until the document goes).
class SoundTreeWalk {
 public:
  // Starts at the catalog's tree; false when the tree would be mended.
  bool start(QPDF& doc);
  enum Step { Page, End, Unsound };
  // The next page, read from `doc`; `Unsound` as soon as the tree shows it would be mended.
  // Raises what reading the objects raises.
  Step next(QPDF& doc, QPDFObjectHandle& page);

 private:
  struct Node {
    std::vector<QPDFObjGen> kids;
    size_t next = 0;
    long long count = 0, written = -1;  // pages found below; the Count as written (-1: none)
  };
  bool enter(QPDFObjectHandle node);
  std::vector<Node> open_;
  std::set<QPDFObjGen> reached_, listed_;  // nodes, pages
  QPDFObjGen catalog_;
};

// Keys a page may inherit from its ancestors.
extern const char* const kInheritableKeys[4];

}  // namespace pelvaro::pdf
