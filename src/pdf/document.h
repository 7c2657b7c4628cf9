#pragma once
// The thin document layer on qpdf shared by every PDF operation.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/pages_tree.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

using Doc = std::unique_ptr<QPDF>;

// Loads a whole document; the error is the object model's description of the failure.
// Warnings of a repaired file are not failures. The page tree is read as viewers read it
// (`mend_page_tree`): a catalog that leads to no page tree is a failure.
std::expected<Doc, std::string> load(const std::string& path);

// An empty document: a catalog and an empty page tree. Its version is set when saving
// (`SaveOptions::min_version`).
Doc create_empty();

// The pages in page-tree order.
std::vector<QPDFObjectHandle> pages(QPDF& doc);

// A document read page after page, in page-tree order, holding only a stretch of it at a time:
// qpdf keeps every object it has parsed until the document goes (and parses an object stream
// whole), so reading every page of a large file would hold all of it. The file is opened afresh
// for each stretch of pages. A file that needs repair, or whose page tree needs mending, is
// loaded whole (`load`) and read from that one document; as the tree is read along the way,
// that may be found after some pages were given.
class PageReader {
 public:
  explicit PageReader(std::string path, size_t stretch = 256);
  struct Page {
    QPDF* doc;
    QPDFObjectHandle page;
  };
  // The next page; nothing after the last. The error is `load`'s.
  std::expected<std::optional<Page>, std::string> next();
  // Whether the pages given before the last `next` are void: the document was then loaded whole,
  // and that `next` began it again. Asking clears it.
  bool restarted() { return std::exchange(restarted_, false); }
  // Lets go of the document.
  void close();

 private:
  std::expected<std::optional<Page>, std::string> whole(bool again);
  std::string path_;
  size_t stretch_;
  Doc doc_;
  SoundTreeWalk walk_;
  size_t given_ = 0;
  bool started_ = false;
  std::vector<QPDFObjectHandle> whole_;  // the pages of a document loaded whole
  bool whole_doc_ = false;
  bool restarted_ = false;
};

struct SaveOptions {
  bool compress_streams = false;   // new streams stay as written
  bool object_streams = false;     // generate object streams
  bool deflate_unfiltered = false; // compress streams that have no filter
  std::string min_version;         // e.g. "1.5" for a document made from nothing
  QPDF* encryption_from = nullptr; // write with this (loaded) document's encryption
  bool deterministic_id = false;   // an /ID made from the content (not with encryption)
};

// A warning qpdf raised while writing that says the output lost stream data: it could not be
// read whole ("unexpected EOF reading stream data"), or not decoded ("error decoding stream
// data ...") and not written raw instead. Read from qpdf's words, which its error code (damage)
// does not tell apart from repairs; a test pins them.
struct StreamDataLoss {
  std::string message;               // qpdf's whole text
  std::string file;                  // the file it was reading
  std::optional<QPDFObjGen> object;  // whose data, when it names the object
};
std::vector<StreamDataLoss> stream_data_losses(const std::vector<QPDFExc>& warnings);

// Writes the document to a temporary file beside `path`, then renames over `path`. The document
// is released before the rename where an open file cannot be renamed over (qpdf reads its input
// lazily while it writes, so the input may be `path` itself), and during it elsewhere.
// A failure leaves `path` untouched; the error is the I/O or writer description, or the writer's
// warning when the output lost data: stream data of an object it holds could not be read or
// decoded, or a page is missing. (An object stream that does not decode loses nothing when the
// objects it held are not needed.)
// Encrypted output uses the key the input was read with.
std::expected<void, std::string> save(Doc doc, const std::string& path, const SaveOptions& options = {});

// As `save`, but leaves the written file beside `path` for `platform::commit_all`, which puts
// many files in place together.
std::expected<platform::AtomicFile, std::string> save_unrenamed(Doc doc, const std::string& path,
                                                               const SaveOptions& options = {});

// A logger that drops qpdf's warnings (a repaired file is no failure).
std::shared_ptr<QPDFLogger> quiet_logger();

// The description qpdf gives for an exception, without its file-name prefix noise.
std::string describe(const std::exception& e);

}  // namespace pelvaro::pdf
