/*
 * Builds test PDFs with qpdf, damages their cross-reference tables as text, and reads facts back
 * through the pdfinfo, pdftotext and qpdf command-line tools. make_pdf lays pages out from a
 * PdfLayout, either flat or grouped under intermediate nodes. make_decompression_bomb nests a huge
 * zlib stream, and make_pdf_of_size hits an exact byte count. write_doc holds the writer settings
 * that make_pdf and the bomb share.
 */
#include "support/pdf_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace pelvaro::test {

namespace {

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

QPDFObjectHandle media_box(double w, double h) {
  return QPDFObjectHandle::parse("[0 0 " + num(w) + " " + num(h) + "]");
}

// Streams are written as given, with no compression and no decoding, so filters already present
// stay as built. The static ID keeps the output bytes repeatable. With a user password the file
// gets R6 encryption with owner password "owner"; otherwise the layout's version is forced.
void write_doc(QPDF& doc, const std::string& path, const PdfLayout& layout) {
  QPDFWriter w(doc, path.c_str());
  w.setCompressStreams(false);
  w.setDecodeLevel(qpdf_dl_none);
  w.setStaticID(true);
  w.setObjectStreamMode(layout.object_streams ? qpdf_o_generate : qpdf_o_disable);
  if (layout.user_password) {
    w.setR6EncryptionParameters(layout.user_password->c_str(), "owner", true, true, true, true, true, true,
                                qpdf_r3p_full, true);
  } else {
    w.forcePDFVersion(layout.version);
  }
  w.write();
}

}  // namespace

void make_pdf(const std::string& path, const PdfLayout& layout) {
  QPDF doc;
  doc.emptyPDF();
  auto font = doc.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  // Each call makes a fresh Resources dictionary, but all of them share the one indirect font
  // object.
  auto resources = [&] {
    auto r = QPDFObjectHandle::newDictionary();
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    r.replaceKey("/Font", fonts);
    return r;
  };
  auto root = doc.getRoot().getKey("/Pages");
  auto kids = QPDFObjectHandle::newArray();
  QPDFObjectHandle node;  // the current intermediate node when nesting
  QPDFObjectHandle node_kids;
  for (int n = 1; n <= layout.pages; ++n) {
    std::string line = replace_all(layout.text, "{n}", std::to_string(n));
    // The line is drawn 100 points below the top edge. Padding is appended as a PDF comment of 'x'
    // characters, so the content stream grows without changing what is drawn.
    std::string content = "BT /F1 24 Tf 72 " + num(layout.height - 100) + " Td (" + line + ") Tj ET\n";
    if (layout.padding) content += "%" + std::string(layout.padding, 'x') + "\n";
    auto xobjects = QPDFObjectHandle::newDictionary();
    for (int k = 0; k < layout.xobjects_per_page; ++k) {
      auto form = QPDFObjectHandle::newStream(&doc, "0 0 m " + std::to_string(10 + k) + " 10 l S\n");
      form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>"));
      std::string name = "/X" + std::to_string(k);
      xobjects.replaceKey(name, form);
      content += "q 1 0 0 1 " + std::to_string(20 * k) + " 20 cm " + name + " Do Q\n";
    }
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&doc, content));
    auto own_resources = [&] {
      auto r = resources();
      if (layout.xobjects_per_page) r.replaceKey("/XObject", xobjects);
      return r;
    };
    // page_rotate is indexed by page; pages beyond its end, or with a 0 entry, get no /Rotate.
    if (size_t(n - 1) < layout.page_rotate.size() && layout.page_rotate[n - 1] != 0)
      page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(layout.page_rotate[n - 1]));
    page = doc.makeIndirectObject(page);
    // A new node starts at every nest_group-th page: with nest_group 2 and five pages the nodes
    // hold pages 1–2, 3–4 and 5. The node carries MediaBox, Resources and any inherited_rotate, so
    // its pages inherit them; a page gets its own Resources only when it has forms to name.
    if (layout.nest_group > 0) {
      if ((n - 1) % layout.nest_group == 0) {
        node_kids = QPDFObjectHandle::newArray();
        node = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
        node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
        node.replaceKey("/Parent", root);
        node.replaceKey("/Kids", node_kids);
        node.replaceKey("/Count", QPDFObjectHandle::newInteger(0));
        node.replaceKey("/MediaBox", media_box(layout.width, layout.height));
        node.replaceKey("/Resources", resources());
        if (layout.inherited_rotate) node.replaceKey("/Rotate", QPDFObjectHandle::newInteger(layout.inherited_rotate));
        kids.appendItem(node);
      }
      page.replaceKey("/Parent", node);
      if (layout.xobjects_per_page) page.replaceKey("/Resources", own_resources());
      node.getKey("/Kids").appendItem(page);
      // The node's Count is reset after each append to the current length of its Kids.
      node.replaceKey("/Count", QPDFObjectHandle::newInteger(node.getKey("/Kids").getArrayNItems()));
    } else {
      page.replaceKey("/Parent", root);
      page.replaceKey("/MediaBox", media_box(layout.width, layout.height));
      page.replaceKey("/Resources", own_resources());
      kids.appendItem(page);
    }
  }
  root.replaceKey("/Kids", kids);
  // The root's Count is the total page count, which also equals the sum of the node counts when
  // pages are nested.
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(layout.pages));
  if (!layout.info.empty()) {
    auto info = QPDFObjectHandle::newDictionary();
    for (auto& [k, v] : layout.info) info.replaceKey(k, QPDFObjectHandle::newString(v));
    // Info values are all written as strings, and the dictionary is either an indirect object or
    // inlined in the trailer.
    doc.getTrailer().replaceKey("/Info", layout.info_indirect ? doc.makeIndirectObject(info) : info);
  }
  write_doc(doc, path, layout);
}

void damage_xref(const std::string& path) {
  std::string data = read_file(path);
  size_t x = data.rfind("\nxref");
  // Only a table starting at a line "xref" qualifies; a file with object streams has no such
  // table, so this throws.
  if (x == std::string::npos) throw std::runtime_error("no classic cross-reference table in " + path);
  // Every in-use entry "oooooooooo ggggg n" points ten bytes too far.
  std::regex entry("(\\d{10}) (\\d{5}) n");
  // Only the text from the last table onward is rewritten, so object bodies keep their offsets.
  // Free entries, which end in "f", stay as they are; for example, 0000000015 00000 n becomes
  // 0000000025 00000 n.
  std::string head = data.substr(0, x), tail = data.substr(x);
  std::string out;
  auto it = std::sregex_iterator(tail.begin(), tail.end(), entry);
  size_t last = 0;
  for (; it != std::sregex_iterator(); ++it) {
    out += tail.substr(last, it->position() - last);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010llu", std::stoull((*it)[1].str()) + 10);
    out += std::string(buf) + " " + (*it)[2].str() + " n";
    last = it->position() + it->length();
  }
  out += tail.substr(last);
  write_file(path, head + out);
}

void strip_xref(const std::string& path) {
  std::string data = read_file(path);
  size_t x = data.rfind("\nxref");
  std::smatch m;
  // When the file has no table, the tail is empty, the /Root search fails and the call throws.
  // Otherwise a minimal trailer without startxref replaces everything from the table on.
  std::string tail = x == std::string::npos ? "" : data.substr(x);
  if (!std::regex_search(tail, m, std::regex("/Root (\\d+) (\\d+) R")))
    throw std::runtime_error("no classic cross-reference table in " + path);
  write_file(path, data.substr(0, x) + "\ntrailer\n<< /Root " + m[1].str() + " " + m[2].str() + " R >>\n%%EOF\n");
}

void make_decompression_bomb(const std::string& path, uint64_t inflated_bytes, char fill) {
  // Inner zlib stream built from one repeated sync-flushed block of a mebibyte of `fill`, so
  // building it costs nothing like inflating it.
  const size_t chunk = 1 << 20;
  std::string block(chunk, fill);
  z_stream z{};
  deflateInit(&z, 9);
  // The loop repeats while deflate fills the whole buffer, which means output may still be
  // pending; it stops once a call leaves room.
  auto run = [&](const char* in, size_t len, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z.avail_in = static_cast<uInt>(len);
    char buf[65536];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  std::string first = run(block.data(), chunk, Z_SYNC_FLUSH);
  // After a sync flush, deflating the same mebibyte again yields the same bytes, and the third run
  // checks this. The first run differs because it carries the zlib header, so the inner stream is
  // first plus (chunks − 1) copies of steady.
  std::string steady = run(block.data(), chunk, Z_SYNC_FLUSH);
  std::string check = run(block.data(), chunk, Z_SYNC_FLUSH);
  if (steady != check) throw std::runtime_error("deflate output does not repeat");
  uint64_t chunks = inflated_bytes / chunk;
  // chunks is the floor of the size in mebibytes, at least 3: 5.5 MiB gives 5, and 2 MiB gives 3.
  if (chunks < 3) chunks = 3;
  std::string inner = first;
  for (uint64_t i = 1; i < chunks; ++i) inner += steady;
  std::string fin = run(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  // The trailer checksum must cover every repeated chunk.
  uLong a1 = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()), chunk);
  uLong a = a1;
  for (uint64_t i = 1; i < chunks; ++i) a = adler32_combine(a, a1, chunk);
  // The Z_FINISH output ends with the Adler-32 of only the three blocks actually deflated. Its
  // last four bytes are replaced, big-endian, by the checksum combined over all chunks.
  fin.resize(fin.size() - 4);
  for (int s = 24; s >= 0; s -= 8) fin += static_cast<char>((a >> s) & 0xff);
  inner += fin;

  // The inner stream is itself compressed, so the file stays small while two FlateDecode passes
  // expand it to chunks mebibytes.
  uLongf outer_len = compressBound(inner.size());
  std::string outer(outer_len, '\0');
  compress2(reinterpret_cast<Bytef*>(outer.data()), &outer_len, reinterpret_cast<const Bytef*>(inner.data()),
            inner.size(), 9);
  outer.resize(outer_len);

  QPDF doc;
  doc.emptyPDF();
  auto stream = QPDFObjectHandle::newStream(&doc);
  stream.replaceStreamData(outer, QPDFObjectHandle::parse("[/FlateDecode /FlateDecode]"),
                           QPDFObjectHandle::newNull());
  auto page = doc.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  page.replaceKey("/Contents", stream);
  page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  auto root = doc.getRoot().getKey("/Pages");
  page.replaceKey("/Parent", root);
  root.replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
  write_doc(doc, path, PdfLayout{});
}

// Writes a one-page PDF exactly total_bytes long, whose content stream fills all the room the
// other parts leave.
void make_pdf_of_size(const std::string& path, uint64_t total_bytes) {
  auto build = [](uint64_t len, std::string& head, std::string& tail) {
    head = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto obj = [&](const std::string& body) {
      offsets.push_back(head.size());
      head += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 4 0 R >>");
    offsets.push_back(head.size());
    head += "4 0 obj\n<< /Length " + std::to_string(len) + " >>\nstream\n";
    uint64_t xref = head.size() + len + std::string("\nendstream\nendobj\n").size();
    tail = "\nendstream\nendobj\nxref\n0 5\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
      tail += buf;
    }
    tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  };
  std::string head, tail;
  uint64_t len = 0;
  // The stream length's digit count changes the header, and that shifts the startxref value in the
  // tail. The build is therefore repeated until the fixed part settles, and the final check throws
  // if it has not.
  for (int i = 0; i < 4; ++i) {
    build(len, head, tail);
    uint64_t fixed = head.size() + tail.size();
    if (fixed > total_bytes) throw std::runtime_error("size too small for a PDF");
    len = total_bytes - fixed;
  }
  build(len, head, tail);
  if (head.size() + len + tail.size() != total_bytes) throw std::runtime_error("size did not settle");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(head.data(), 1, head.size(), f);
  // The stream body is never written: seeking past it before writing the tail leaves a gap that
  // reads back as zero bytes on POSIX systems.
  std::fseek(f, static_cast<long>(head.size() + len), SEEK_SET);
  std::fwrite(tail.data(), 1, tail.size(), f);
  std::fclose(f);
}

PdfFacts pdfinfo(const std::string& path) {
  int st = 0;
  std::string out = run_capture("pdfinfo " + sh_quote(path) + " 2>/dev/null", &st);
  PdfFacts f;
  // When pdfinfo fails, or a line is missing from its output, the PdfFacts fields keep their
  // defaults.
  if (st != 0) return f;
  std::smatch m;
  if (std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)"))) f.pages = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex("Encrypted:\\s+(\\w+)"))) f.encrypted = m[1] == "yes";
  if (std::regex_search(out, m, std::regex("PDF version:\\s+(\\S+)"))) f.version = m[1];
  return f;
}

int qpdf_pages(const std::string& path) {
  int st = 0;
  std::string out = run_capture("qpdf --show-npages " + sh_quote(path) + " 2>/dev/null", &st);
  // Exit status 3 is qpdf's "succeeded with warnings", so the page count is still read; any other
  // failure gives -1.
  if (st != 0 && st != 3) return -1;
  return std::atoi(out.c_str());
}

std::vector<PageFacts> pdfinfo_pages(const std::string& path) {
  int n = pdfinfo(path).pages;
  std::vector<PageFacts> pages;
  if (n <= 0) return pages;
  // Asking for pages 1 to n makes pdfinfo print a size line and a rotation line for each page.
  // Page numbers outside 1..n are ignored, and pages without a line keep their defaults.
  std::string out = run_capture("pdfinfo -f 1 -l " + std::to_string(n) + " " + sh_quote(path) + " 2>/dev/null");
  pages.resize(n);
  std::regex size_re("Page\\s+(\\d+) size:\\s+([\\d.]+) x ([\\d.]+)");
  std::regex rot_re("Page\\s+(\\d+) rot:\\s+(-?\\d+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), size_re); it != std::sregex_iterator(); ++it) {
    int p = std::stoi((*it)[1]);
    if (p >= 1 && p <= n) pages[p - 1].width = std::stod((*it)[2]), pages[p - 1].height = std::stod((*it)[3]);
  }
  for (auto it = std::sregex_iterator(out.begin(), out.end(), rot_re); it != std::sregex_iterator(); ++it) {
    int p = std::stoi((*it)[1]);
    if (p >= 1 && p <= n) pages[p - 1].rotation = std::stoi((*it)[2]);
  }
  return pages;
}

std::vector<std::string> page_texts(const std::string& path) {
  std::string out = run_capture("pdftotext -layout " + sh_quote(path) + " - 2>/dev/null");
  std::vector<std::string> texts;
  std::string cur;
  auto trim = [](std::string s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  // pdftotext ends each page with a form feed, so every page becomes one trimmed entry, blank
  // pages included. Text after the last form feed is kept only when it is not blank.
  for (char c : out) {
    if (c == '\f') {
      texts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!trim(cur).empty()) texts.push_back(trim(cur));
  return texts;
}

std::string qpdf_check_errors(const std::string& path) {
  int st = 0;
  std::string out = run_capture("qpdf --check " + sh_quote(path) + " 2>&1", &st);
  // An empty result means qpdf --check exited 0; otherwise its combined stdout and stderr are
  // returned.
  return st == 0 ? std::string() : out;
}

}  // namespace pelvaro::test
