/*
 * Builds inputs for the engine suites and reads their outputs, partly through external programs
 * started with platform::run (soffice, pdftotext, pdftoppm, pdfimages) and partly by building or
 * editing PDFs with qpdf. Office documents and non-ASCII PDFs start as flat ODF or CSV text
 * written to a temporary folder and converted in one soffice run. Plain ASCII PDFs and image-only
 * PDFs are assembled object by object with qpdf. capture throws when a tool cannot start or exits
 * non-zero, so every reader built on it either returns a result or throws, while soffice_convert
 * reports failure as false.
 */
#include "support/engine_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/process.h"
#include "support/test_support.h"

namespace pelvaro::test {

// Prefixes body with a /bin/sh shebang and sets mode 0755, so the returned path can be run
// directly as a program.
std::string write_fake_engine(const std::string& dir, const std::string& name, const std::string& body) {
  std::string path = dir + "/" + name;
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// LOCALAPPDATA is always overwritten with this process's own folder. OMP_THREAD_LIMIT is set only
// when it is unset, so a value already in the environment wins.
void prepare_engine_env() {
  static TempDir data;  // lives as long as the process
  ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
  ::setenv("OMP_THREAD_LIMIT", "1", 0);
}

namespace {
// Runs program with stdout captured and a five-minute limit. It throws if the program cannot be
// started or exits with anything but 0; otherwise it returns what the program printed.
std::string capture(const std::string& program, const std::vector<std::string>& args) {
  auto r = platform::run({program, args, platform::Stdio::Capture, std::chrono::minutes(5), {}});
  if (!r) throw std::runtime_error(program + ": " + r.error());
  if (r->exit_code != 0) throw std::runtime_error(program + " exited with " + std::to_string(r->exit_code));
  return r->out;
}
}  // namespace

// Every call gets a fresh profile folder, passed as a file URL, so concurrent conversions never
// share LibreOffice settings or locks. The result is false when the run fails or exits non-zero.
bool soffice_convert(const std::vector<std::string>& inputs, const std::string& filter, const std::string& out_dir) {
  TempDir profile;
  std::vector<std::string> args{
      "-env:UserInstallation=file://" + profile.path(), "--headless", "--convert-to", filter, "--outdir", out_dir};
  // All inputs go to one soffice run; each output lands in out_dir under its input's stem with the
  // filter's extension.
  args.insert(args.end(), inputs.begin(), inputs.end());
  auto r = platform::run({"soffice", args, platform::Stdio::Capture, std::chrono::minutes(5), {}});
  return r && r->exit_code == 0;
}

namespace {
// Escapes only <, > and &, which is enough for element text; every caller here places the result
// inside a text:p element.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Namespace declarations shared by the flat text and presentation sources. The trailing blank lets
// the next attribute follow directly.
const char* kOdfNs =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
    R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
    R"(xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" )";

// Turns each entry into one paragraph. The first uses the First style, and every later one uses
// Next, whose break-before="page" starts a new page; so three entries give three pages of 22 pt
// text.
std::string flat_text(const std::vector<std::string>& pages) {
  std::string body;
  for (size_t i = 0; i < pages.size(); ++i)
    body +=
        std::string("<text:p text:style-name=\"") + (i ? "Next" : "First") + "\">" + xml_escape(pages[i]) + "</text:p>";
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document ") + kOdfNs +
         R"(office:mimetype="application/vnd.oasis.opendocument.text"><office:automatic-styles>)"
         R"(<style:style style:name="First" style:family="paragraph"><style:text-properties fo:font-size="22pt"/></style:style>)"
         R"(<style:style style:name="Next" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/>)"
         R"(<style:text-properties fo:font-size="22pt"/></style:style></office:automatic-styles>)"
         "<office:body><office:text>" +
         body + "</office:text></office:body></office:document>";
}
}  // namespace

// One stem through the batch version; front() is its only output path.
std::string make_office_document(const std::string& dir, const std::string& stem, const std::string& kind,
                                 const std::string& words) {
  return make_office_documents(dir, {stem}, kind, words).front();
}

// All stems share one kind, so filter ends up the same on every pass, and the single soffice run
// converts every source at once. Output paths are predicted as dir/stem.kind rather than read
// back, and the whole batch throws if conversion fails.
std::vector<std::string> make_office_documents(const std::string& dir, const std::vector<std::string>& stems,
                                               const std::string& kind, const std::string& words) {
  TempDir src;
  std::string filter;
  std::vector<std::string> sources, out;
  for (const auto& stem : stems) {
    std::string source;
    // A CSV with a header and one row, words then 42, becomes the workbook.
    if (kind == "xlsx") {
      source = src.file(stem + ".csv");
      write_file(source, "Label,Amount\n" + words + ",42\n");
      filter = "xlsx:Calc MS Excel 2007 XML";
    } else if (kind == "pptx") {
      source = src.file(stem + ".fodp");
      write_file(source, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document ") + kOdfNs +
                             R"(office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body>)"
                             R"(<office:presentation><draw:page draw:name="p1"><draw:frame svg:x="2cm" svg:y="2cm" )"
                             R"(svg:width="22cm" svg:height="5cm"><draw:text-box><text:p>)" +
                             xml_escape(words) +
                             "</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body>"
                             "</office:document>");
      filter = "pptx:Impress MS PowerPoint 2007 XML";
    } else {
      source = src.file(stem + ".fodt");
      write_file(source, flat_text({words}));
      // docx maps to its export filter; any other kind, such as odt, is passed as the filter name
      // unchanged.
      filter = kind == "docx" ? "docx:MS Word 2007 XML" : kind;
    }
    sources.push_back(source);
    out.push_back(dir + "/" + stem + "." + kind);
  }
  if (!soffice_convert(sources, filter, dir)) throw std::runtime_error("cannot make the " + kind + " document");
  return out;
}

// Checks every byte of every page first: the text goes unescaped inside a PDF literal string, so
// parentheses, backslashes and non-ASCII bytes send the whole document to LibreOffice instead.
std::string make_text_pdf(const std::string& dir, const std::string& stem, const std::vector<std::string>& pages) {
  bool ascii = true;
  for (const auto& p : pages)
    for (char c : p) ascii &= static_cast<unsigned char>(c) < 0x80 && c != '(' && c != ')' && c != '\\';
  if (ascii) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper dh(pdf);
    // One Helvetica font object, with WinAnsiEncoding, is made indirect and shared by every page's
    // resources.
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    for (const auto& text : pages) {
      // Each page is 595 by 842 points, with its text drawn once at 24 pt starting 60 points in
      // and 700 up.
      auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << >> >> >>");
      page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
      page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 60 700 Td (" + text + ") Tj ET\n"));
      // An empty pages list still writes a valid PDF, just one with no pages.
      dh.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    std::string out = dir + "/" + stem + ".pdf";
    QPDFWriter w(pdf, out.c_str());
    w.write();
    return out;
  }
  // The LibreOffice route reuses flat_text, so each entry again becomes its own page.
  TempDir src;
  std::string source = src.file(stem + ".fodt");
  write_file(source, flat_text(pages));
  if (!soffice_convert({source}, "pdf", dir)) throw std::runtime_error("cannot make the PDF");
  return dir + "/" + stem + ".pdf";
}

// Leading white space is dropped because blank stays false while out is empty. Trailing white
// space is dropped because a pending blank is written only before a following character. For
// example, "  a \n b  " becomes "a b".
std::string squash(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Runs pdftotext with "-" as the output, so the text arrives on stdout, then squashes it.
std::string pdf_text(const std::string& pdf) { return squash(capture("pdftotext", {pdf, "-"})); }

// Collects every file in dir whose name starts with "page-", so dir should hold no other
// rendering. The names are sorted as text, which follows page order as long as the page numbers
// share one width.
std::vector<std::string> render_pages(const std::string& pdf, int dpi, const std::string& dir, bool png) {
  capture("pdftoppm", {png ? "-png" : "-jpeg", "-r", std::to_string(dpi), pdf, dir + "/page"});
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    auto n = e.path().filename().string();
    if (n.rfind("page-", 0) == 0) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
// Width and height from a JPEG's frame header.
std::pair<int, int> jpeg_size(const std::string& d) {
  // Starts after the two-byte start-of-image marker. Each segment is FF, a marker byte, and a
  // big-endian length that counts the length bytes but not the marker.
  size_t i = 2;
  // Stops early enough that the height and width bytes of a frame header are always inside d.
  while (i + 9 < d.size()) {
    if (static_cast<unsigned char>(d[i]) != 0xFF) throw std::runtime_error("bad JPEG");
    unsigned char m = static_cast<unsigned char>(d[i + 1]);
    size_t len = (static_cast<unsigned char>(d[i + 2]) << 8) | static_cast<unsigned char>(d[i + 3]);
    // Markers C0 to C3 are frame headers: a precision byte, then height and width as big-endian
    // pairs. A frame of 600 by 800 pixels has bytes 03 20 at +5 and 02 58 at +7, and returns {600,
    // 800}.
    if (m >= 0xC0 && m <= 0xC3) {
      int h = (static_cast<unsigned char>(d[i + 5]) << 8) | static_cast<unsigned char>(d[i + 6]);
      int w = (static_cast<unsigned char>(d[i + 7]) << 8) | static_cast<unsigned char>(d[i + 8]);
      return {w, h};
    }
    // Jumps over marker and payload; a length of 0x0011 moves i forward by 19.
    i += 2 + len;
  }
  throw std::runtime_error("no JPEG frame");
}
}  // namespace

// Each JPEG becomes one page showing only that image, with no re-encoding.
void make_image_pdf(const std::vector<std::string>& jpegs, int dpi, const std::string& out) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper dh(pdf);
  for (const auto& j : jpegs) {
    std::string data = read_file(j);
    auto [w, h] = jpeg_size(data);
    // The file bytes become the stream as they are, marked DCTDecode, so readers decode the JPEG
    // themselves. The dictionary declares 8-bit DeviceRGB, so three-component JPEGs are expected.
    auto img = QPDFObjectHandle::newStream(&pdf, data);
    auto d = img.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    d.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    // Pixels converted to points at dpi: 1240 pixels at 150 dpi give 1240 × 72 / 150 = 595.2
    // points.
    double pw = w * 72.0 / dpi, ph = h * 72.0 / dpi;
    std::ostringstream cs;
    // The cm scales the image's unit square to the full page, so the image fills the media box
    // exactly.
    cs << "q " << pw << " 0 0 " << ph << " 0 0 cm /Im0 Do Q\n";
    auto page = QPDFObjectHandle::parse("<< /Type /Page /Resources << /XObject << >> >> >>");
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, pw, ph)));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", img);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, cs.str()));
    dh.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  QPDFWriter w(pdf, out.c_str());
  w.write();
}

// Width and height of each page's media box in points, ignoring any /CropBox or /Rotate.
std::vector<PageBox> page_boxes(const std::string& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<PageBox> out;
  for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
    auto r = p.getMediaBox().getArrayAsRectangle();
    out.push_back({r.urx - r.llx, r.ury - r.lly});
  }
  return out;
}

// Undecoded stream bytes, in page order and, within a page, in the order qpdf's getImages lists
// them.
std::vector<std::string> image_streams(const std::string& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<std::string> out;
  for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages())
    for (auto& [name, img] : p.getImages()) {
      auto buf = img.getRawStreamData();
      out.emplace_back(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    }
  return out;
}

// pdfimages -list prints two heading lines, then one row per image with 16 blank-separated fields.
std::vector<std::string> pdfimages_rows(const std::string& pdf) {
  std::istringstream in(capture("pdfimages", {"-list", pdf}));
  std::vector<std::string> rows;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (n++ < 2) continue;  // header and rule
    std::istringstream cols(line);
    std::vector<std::string> c;
    std::string x;
    while (cols >> x) c.push_back(x);
    // Lines with fewer fields are skipped rather than failing.
    if (c.size() < 16) continue;
    // type width height color comp bpc enc interp x-ppi y-ppi size ratio
    std::string row;
    // Keeps type through interp and x-ppi through ratio. It drops page and num, and the object and
    // generation fields at 10 and 11, which change whenever a PDF is rewritten. Each kept field is
    // followed by a blank, including the last.
    for (size_t i : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 13u, 14u, 15u}) row += c[i] + " ";
    rows.push_back(row);
  }
  return rows;
}

// page is 0-based, and at() throws on a page that does not exist. A crop is applied only when
// exactly four numbers are given.
void set_page_view(const std::string& path, size_t page, int rotate, const std::vector<double>& crop) {
  std::string tmp = path + ".view";
  {
    QPDF pdf;
    pdf.processFile(path.c_str());
    auto p = QPDFPageDocumentHelper(pdf).getAllPages().at(page).getObjectHandle();
    p.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    if (crop.size() == 4)
      p.replaceKey("/CropBox",
                   QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(crop[0], crop[1], crop[2], crop[3])));
    QPDFWriter w(pdf, tmp.c_str());
    w.write();
  }
  // The block has already destroyed the qpdf reader and writer, so the temporary file is complete
  // and closed before it replaces the original.
  std::filesystem::rename(tmp, path);
}

std::optional<Point> word_centre(const std::string& pdf, size_t page, const std::string& word) {
  // pdftotext numbers pages from 1, so -f and -l both take page + 1 to limit the output to that
  // one page.
  std::string html = capture("pdftotext", {"-bbox", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1),
                                           pdf, "-"});
  // Matches each word element of the -bbox output; group 5 is the word's text and must equal word
  // exactly.
  std::regex re(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m[5].str() != word) continue;
    // The midpoint of the box: a word with xMin 100 and xMax 140 has x 120.
    return Point{(std::stod(m[1].str()) + std::stod(m[3].str())) / 2, (std::stod(m[2].str()) + std::stod(m[4].str())) / 2};
  }
  return std::nullopt;
}

// Scans the raw zip bytes without unpacking them. Zip entry names are stored uncompressed, both in
// the local headers and in the central directory.
int pptx_slide_count(const std::string& pptx) {
  std::string data = read_file(pptx);
  std::set<std::string> names;
  std::regex re("ppt/slides/slide[0-9]+\\.xml");
  for (auto it = std::sregex_iterator(data.begin(), data.end(), re); it != std::sregex_iterator(); ++it)
    names.insert(it->str());
  // The same name appears more than once in the file, so counting distinct names gives one per
  // slide.
  return static_cast<int>(names.size());
}

}  // namespace pelvaro::test
