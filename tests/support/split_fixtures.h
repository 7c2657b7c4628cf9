#pragma once
// Documents with the structure around their pages that split and merge must carry (outline,
// named destinations, page labels, form, attachment, links), and readers that follow it back.
#include <string>
#include <utility>
#include <vector>

#include "support/pdf_fixtures.h"

namespace pelvaro::test {

struct RichLayout {
  // The pages; a rich document has at least 10 (its structure names pages up to 10).
  PdfLayout pages = {.pages = 10};
  // The trailer's Info (a direct dictionary then) and a catalog entry refer to the page-tree
  // root and to one intermediate node (with pages.nest_group) or page 2.
  bool tree_references = false;
  bool direct_info = false;
};

// A document of `layout.pages` pages ("Page {n}") with:
// - outline: "One" (page 1) with "One.A" (page 2) and "One.B" (named "sec-b": page 3);
//   "Two" (a GoTo action to page 5, closed) with "Two.A" (page 6) and "Two.B" (a web link);
//   "Three" (no destination) with "Three.A" (page 8); "Ten" (named "ten": page 10).
// - named destinations in a two-level Names tree: "sec-b" page 3, "seven" page 7, "ten" page 10;
//   in the catalog's Dests: /nine page 9.
// - page labels: i, ii, iii on pages 1-3, then 1, 2, ... from page 4, then "A-1", "A-2" ... from
//   page 9 on.
// - a form: "name" (its widget on page 2), "addr" with kids "street" (page 4) and "city"
//   (page 6), and "sign" with two widgets (pages 2 and 9).
// - an attachment "notes.txt" and the catalog's Lang, ViewerPreferences and MarkInfo.
// - links: page 1 to page 3 (explicit), page 2 to "seven" (GoTo action), page 4 to page 1,
//   page 6 to /nine, page 8 to "ten".
void make_rich_pdf(const std::string& path, const RichLayout& layout = {});

// Many pages, each with an outline item, a named destination, a link to the next page, a
// widget of one shared field, and its own image in one resource dictionary that all pages
// share: a piece of it must not drag in the other pages or their images.
void make_linked_manual(const std::string& path, int pages);

// Two pages that draw with one resource dictionary: fonts /F1 (Helvetica), /F2 (Times-Roman),
// /F3 (Courier), the colour space /CS0 (DeviceGray) and the form /Fm0 (without resources of its
// own, it shows "100% in a form" in /F1 and /F2). Page 1's content is `first_page`; page 2
// shows "Page two" in /F3. Also there, each without resources of its own, so drawing with the
// page's: the Type3 font /T3 (glyph "a" draws the image /Im1; glyph "b" the form /Fm1, which
// draws /Im1 and names /Fm2, which draws /Fm1), the ExtGState /GS1 (a soft mask whose group
// draws /Im2), the tiling pattern /P1 (draws /Im3); and the shading pattern /P2 and the image
// /Im9, which draw nothing.
void make_shared_resources_pdf(const std::string& path, const std::string& first_page);

// Readings of a written file with qpdf's helpers (pages counted from 1; 0 for no page).
std::vector<std::pair<std::string, int>> outline_of(const std::string& path);  // title, page, in order
// For each link annotation in page order: the page it is on and the page it leads to.
std::vector<std::pair<int, int>> links_of(const std::string& path);
// Each page's label as the document's page labels give it ("" without labels).
std::vector<std::string> labels_of(const std::string& path);
// The fully qualified names of the form's fields (sorted), each with the pages of its widgets.
std::vector<std::pair<std::string, std::vector<int>>> fields_of(const std::string& path);
// Named destinations as poppler lists them: name, page.
std::vector<std::pair<std::string, int>> named_dests_of(const std::string& path);
// Names of the attachments, as poppler lists them.
std::vector<std::string> attachments_of(const std::string& path);
// The number of page objects (dictionaries of /Type /Page) the file holds, reachable or not.
int page_objects_in(const std::string& path);
// The resources of each page as "/Kind/Name" entries (sorted), e.g. "/Font/F1".
std::vector<std::vector<std::string>> resource_names_of(const std::string& path);
// What pdftotext writes to its error stream while it reads the file ("" when it reads it cleanly).
std::string pdftotext_errors(const std::string& path);
// What poppler (pdftoppm) and MuPDF (mutool draw) write to their error streams while they draw
// every page ("" when both draw it cleanly): unlike pdftotext, they run Type3 glyphs and masks.
std::string drawing_errors(const std::string& path);
// The number of images each page shows, as poppler lists them.
std::vector<int> images_per_page(const std::string& path);

}  // namespace pelvaro::test
