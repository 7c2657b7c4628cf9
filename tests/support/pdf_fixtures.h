#pragma once
// Small PDF documents built in code with qpdf, for any suite that needs PDF input.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelvaro::test {

struct PdfLayout {
  int pages = 1;
  // Each page shows one line of text; "{n}" is replaced by the page number.
  std::string text = "Page {n}";
  double width = 612, height = 792;  // US Letter unless changed
  // Nested page tree: pages grouped under intermediate nodes of this many pages each, the
  // MediaBox, Resources and Rotate held by those nodes (inherited), not by the pages.
  int nest_group = 0;
  int inherited_rotate = 0;  // the Rotate an intermediate node hands down (with nest_group)
  std::vector<int> page_rotate = {};  // own Rotate per page (index 0 = page 1); 0 or absent: none
  std::string version = "1.4";
  bool object_streams = false;  // object streams and a cross-reference stream
  // Encryption with this user password (empty: opens without one) and the owner password "owner".
  std::optional<std::string> user_password = {};
  std::map<std::string, std::string> info = {};  // document information, e.g. {"/Title", "Report"}
  bool info_indirect = true;                 // Info as an indirect object (else direct in the trailer)
  // Bytes added to every page's content stream (a comment), to make pages heavier.
  size_t padding = 0;
  // Small form XObjects of its own that every page draws, for documents with many objects.
  int xobjects_per_page = 0;
};

// Writes the document described by `layout` to `path`.
void make_pdf(const std::string& path, const PdfLayout& layout = {});

// Rewrites every offset of the cross-reference table so that the reader has to rebuild it.
// The file must have a classic table (no object streams).
void damage_xref(const std::string& path);

// Drops the cross-reference table and leaves a bare trailer naming only the catalog (no /Size),
// as some hand-made files are. The file must have a classic table.
void strip_xref(const std::string& path);

// A one-page document whose content stream inflates (Flate over Flate) to `inflated_bytes`
// of `fill` while the file stays a few kilobytes.
void make_decompression_bomb(const std::string& path, uint64_t inflated_bytes, char fill = '\0');

// A one-page document of exactly `total_bytes` bytes (at least about 400): the bulk is one stream
// of zeros left as a hole in the file, so a gigabyte costs no disk.
void make_pdf_of_size(const std::string& path, uint64_t total_bytes);

// Independent readings of a PDF by poppler's command-line tools and qpdf.
struct PdfFacts {
  int pages = -1;
  bool encrypted = false;
  std::string version;
};
PdfFacts pdfinfo(const std::string& path);
// The page count as qpdf reads it (poppler refuses a document without pages); -1 when unreadable.
int qpdf_pages(const std::string& path);
// "W x H" in points of each page, and its rotation, as pdfinfo reports them.
struct PageFacts {
  double width = 0, height = 0;
  int rotation = 0;
};
std::vector<PageFacts> pdfinfo_pages(const std::string& path);
// The text of every page, trimmed, in page order.
std::vector<std::string> page_texts(const std::string& path);
// Runs `qpdf --check`; returns its output when it reports errors, "" when the file is clean.
std::string qpdf_check_errors(const std::string& path);

}  // namespace pelvaro::test
