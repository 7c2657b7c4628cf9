#pragma once
// Copies pages of one document into another with everything they use, so that references
// between the copied pages (links, destinations, a widget's page) lead to the copies, whatever
// the order the pages are copied in. A reference to a page that is not copied, or to a node of
// the page tree, becomes null and pulls in nothing.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"

namespace pelvaro::pdf {

struct ObjGenHash {
  size_t operator()(const QPDFObjGen& og) const noexcept {
    return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
  }
};
using ObjGenSet = std::unordered_set<QPDFObjGen, ObjGenHash>;

// The names the content of a document's streams uses, for streams read again for each copy
// (glyph procedures, forms that many pages draw).
using ContentNames = std::unordered_map<QPDFObjGen, std::optional<std::vector<std::string>>, ObjGenHash>;

// The page tree of a loaded document as copying needs it.
struct PageTree {
  std::vector<QPDFObjectHandle> pages;                    // in tree order
  std::unordered_map<QPDFObjGen, size_t, ObjGenHash> index;  // page -> position in `pages`
  // Every intermediate node with the first and last position of the pages under it.
  std::unordered_map<QPDFObjGen, std::pair<size_t, size_t>, ObjGenHash> nodes;

  explicit PageTree(QPDF& doc);
  // The position of the page a destination (an array, or a dictionary with /D) names.
  std::optional<size_t> target(QPDFObjectHandle dest) const;
};

class PageCopier {
 public:
  PageCopier(QPDF& dest, const PageTree& tree);
  // A copier that builds its copies apart from any document, so that another thread than the
  // destination's can do the work; `finish` then puts them into the destination.
  explicit PageCopier(const PageTree& tree);

  // Puts what a detached copier built into `dest`: the copies become its objects (the handles
  // already handed out stay valid) and streams are copied there.
  void finish(QPDF& dest);

  // New, still empty page objects in `dest` for these pages of the source (positions in the
  // tree, each once), so that references to any of them lead to the copies.
  std::vector<QPDFObjectHandle> reserve_pages(const std::vector<size_t>& positions);

  // Fills the reserved pages with the source pages' entries, all but /Parent.
  void copy_pages();

  // Lets references to a source object lead to `to` instead of a copy.
  void map(QPDFObjGen from, QPDFObjectHandle to) { copied_[from] = std::move(to); }

  // Copies of the array under `key` of these source dictionaries keep only the items this
  // predicate accepts (a field's /Kids pruned to the fields kept).
  void restrict(QPDFObjGen dict, std::string key, std::function<bool(QPDFObjectHandle)> keep);

  // A named destination (a name or a string) turned into the source's explicit destination,
  // or null; used for /Dest of links and /D of GoTo actions when set.
  std::function<QPDFObjectHandle(QPDFObjectHandle)> resolve_name;

  // Copies of pages and form XObjects get resources that hold only the names their content
  // uses, so a resource dictionary that many pages share does not drag in what the others use.
  bool prune_resources = false;
  // Where the names of such streams are kept between copies from one document (none: read each time).
  ContentNames* content_names = nullptr;

  // A copy of a source value, held by `dest`. Indirect objects are copied once.
  QPDFObjectHandle copy(QPDFObjectHandle v);

 private:
  enum class Kind { Dict, Array, Page, StreamDict };
  struct Fill {
    QPDFObjectHandle from, to;
    QPDFObjGen og;  // of the source object
    Kind kind;
    QPDFObjectHandle stream = QPDFObjectHandle::newNull();  // the source stream of a StreamDict
  };
  struct Stream {
    QPDFObjectHandle from;  // the source stream
    QPDFObjectHandle rest;  // its dictionary's other entries, copied
  };
  struct Slot {
    QPDFObjectHandle container;
    std::string key;  // empty: the array item at `index`
    int index;
    size_t stream;
  };
  static constexpr size_t kNoStream = static_cast<size_t>(-1);

  QPDFObjectHandle value(QPDFObjectHandle v);
  void put(QPDFObjectHandle dict, const std::string& key, QPDFObjectHandle v);
  void push(QPDFObjectHandle array, QPDFObjectHandle v);
  QPDFObjectHandle fresh(QPDFObjectHandle direct);
  QPDFObjectHandle copy_direct(QPDFObjectHandle v);
  QPDFObjectHandle copy_indirect(QPDFObjectHandle v);
  QPDFObjectHandle copy_stream(QPDFObjectHandle v, QPDFObjGen og);
  void fill_dict(Fill f);
  void drain();

  QPDF* dest_;  // null while detached
  // One copy of each number, name and null value, used wherever it occurs: they are never changed
  // in place, and far fewer objects are made (and later freed).
  std::unordered_map<long long, QPDFObjectHandle> integers_;
  std::unordered_map<std::string, QPDFObjectHandle> names_, reals_;
  QPDFObjectHandle null_ = QPDFObjectHandle::newNull();
  std::vector<QPDFObjectHandle> detached_;
  std::vector<Stream> streams_;
  std::unordered_map<QPDFObjGen, size_t, ObjGenHash> stream_index_;
  std::vector<Slot> slots_;
  size_t last_stream_ = kNoStream;
  const PageTree& tree_;
  std::unordered_map<QPDFObjGen, QPDFObjectHandle, ObjGenHash> copied_;
  std::unordered_map<QPDFObjGen, std::pair<std::string, std::function<bool(QPDFObjectHandle)>>, ObjGenHash>
      restricted_;
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pages_;  // source, copy
  std::deque<Fill> queue_;
};

// Reads (parses) every object the document's trailer leads to, so that another thread can do
// that work before the document is used.
void read_all(QPDF& doc);

// The resources `resources` (a resource dictionary of `owner`, a page or a form XObject) with
// only the entries whose names the owner's content uses; none when nothing would be left out or
// the content cannot be read. What has no resources of its own draws with its user's, so its
// content counts too, and so on: forms, soft masks' group forms, tiling patterns and the glyph
// procedures of Type3 fonts. The names of those are kept in `known` when given.
std::optional<QPDFObjectHandle> used_resources(QPDFObjectHandle owner, QPDFObjectHandle resources,
                                               ContentNames* known = nullptr);

// A page's /Contents array without its entries that name missing objects (written, they would
// be null items, which readers refuse); none when it has no such entry.
std::optional<QPDFObjectHandle> contents_without_missing(QPDFObjectHandle contents);
// The same for every page of a document written in place.
void drop_missing_contents(QPDF& doc);

// Looks named destinations up in a document's Names/Dests tree (string keys) and its catalog's
// Dests (name keys), each kind first where it belongs.
class NamedDests {
 public:
  explicit NamedDests(QPDF& doc) : doc_(doc) {}
  // The destination (an array) `name` (a name or a string) stands for, or null.
  QPDFObjectHandle find(QPDFObjectHandle name);

 private:
  QPDFObjectHandle in_tree(const std::string& key);
  QPDFObjectHandle in_dict(const std::string& key);
  QPDF& doc_;
  std::unique_ptr<QPDFNameTreeObjectHelper> tree_;
  bool tree_read_ = false;
};

// A new empty document (a catalog and an empty page tree) that declares `version` ("1.3" when
// the text is no version); the writer raises it only for what it writes.
Doc create_empty_of_version(const std::string& version);

}  // namespace pelvaro::pdf
