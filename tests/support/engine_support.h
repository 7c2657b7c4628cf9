#pragma once
// Helpers for the engine suites: fake engines, documents made with the real LibreOffice,
// scanned pages, and readers of the results.
#include <optional>
#include <string>
#include <vector>

namespace pelvaro::test {

// Writes an executable shell script `name` into `dir` and returns its path.
std::string write_fake_engine(const std::string& dir, const std::string& name, const std::string& body);

// Points the data folder (and so LibreOffice's private profile) at a folder of this process, and
// keeps Tesseract to one thread: the suites run side by side, and oversubscribed OpenMP crawls.
void prepare_engine_env();

// Converts files with the real LibreOffice (a throwaway profile); returns false on failure.
bool soffice_convert(const std::vector<std::string>& inputs, const std::string& filter, const std::string& out_dir);

// A small document of `kind` ("docx", "odt", "xlsx", "pptx") holding `words`, made by LibreOffice
// from a flat ODF or CSV source written here; returns its path (dir/stem.kind).
std::string make_office_document(const std::string& dir, const std::string& stem, const std::string& kind,
                                 const std::string& words);
// The same for several stems at once (one LibreOffice run).
std::vector<std::string> make_office_documents(const std::string& dir, const std::vector<std::string>& stems,
                                               const std::string& kind, const std::string& words);
// A PDF with one page per entry of `pages`, each in large type (dir/stem.pdf). Plain ASCII pages
// are laid out here in Helvetica; others go through LibreOffice, for a font with their letters.
std::string make_text_pdf(const std::string& dir, const std::string& stem, const std::vector<std::string>& pages);

// Text of a PDF as pdftotext reads it, with runs of white space collapsed to one blank.
std::string pdf_text(const std::string& pdf);
// Collapses white space runs to one blank and trims.
std::string squash(const std::string& s);

// Renders a PDF's pages to JPEG (or PNG) files with pdftoppm; returns them in page order.
std::vector<std::string> render_pages(const std::string& pdf, int dpi, const std::string& dir, bool png = false);

// Builds a PDF whose pages are only the given JPEG images, each page sized for `dpi`.
void make_image_pdf(const std::vector<std::string>& jpegs, int dpi, const std::string& out);

struct PageBox {
  double width, height;
  bool operator==(const PageBox&) const = default;
};
std::vector<PageBox> page_boxes(const std::string& pdf);
// The raw (still encoded) data of every image XObject, in page order.
std::vector<std::string> image_streams(const std::string& pdf);
// `pdfimages -list` rows without the page and object-number columns.
std::vector<std::string> pdfimages_rows(const std::string& pdf);

// Sets a page's /Rotate and, when given, its /CropBox (x0 y0 x1 y1), rewriting the file.
void set_page_view(const std::string& pdf, size_t page, int rotate, const std::vector<double>& crop = {});

struct Point {
  double x, y;
};
// The centre of the first occurrence of `word` on a page (0-based), as pdftotext -bbox places it
// in the page as shown; none when the word is not there.
std::optional<Point> word_centre(const std::string& pdf, size_t page, const std::string& word);

// Number of slides in a .pptx (ppt/slides/slideN.xml entries in the zip's central directory).
int pptx_slide_count(const std::string& pptx);

}  // namespace pelvaro::test
