/*
 * Writes PDF files from literal object texts and reads them back with qpdf. pdf_text numbers the
 * objects from 1 in the order given, notes each one's byte offset, and adds a classic
 * cross-reference table and a trailer whose Root is object 1. The readers return decoded stream
 * bytes.
 */
#include "support/stamp_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include <qpdf/Buffer.hh>

#include "support/test_support.h"

namespace pelvaro::test {

std::string stream_obj(const std::string& data, const std::string& extra) {
  // Length counts the data alone, and the newline before endstream lies outside it, so a reader
  // taking Length bytes gets exactly `data`.
  return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream";
}

std::string pdf_text(const std::vector<std::string>& objects, const std::string& trailer_extra) {
  // This comment line of four bytes above 127 marks the file as binary to tools that check for it.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the "N 0 obj" header, which is where the table entry must point.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // Size counts the free entry 0 too, so three objects give Size 4.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes; offset 15 gives "0000000015 00000 n " and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void write_pdf(const std::string& path, const std::vector<std::string>& objects, const std::string& trailer_extra) {
  write_file(path, pdf_text(objects, trailer_extra));
}

void write_simple_pdf(const std::string& path, const std::vector<std::string>& contents) {
  // 1 catalog, 2 pages, 3 font, then per page: page, content.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) {
    // Object i + 1 is objs[i], so the first page is object 4 with content 5, and the second is 6
    // with 7.
    size_t page = objs.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                   std::to_string(page + 1) + " 0 R >>");
    objs.push_back(stream_obj(contents[i]));
  }
  // The tree is filled in last, once the kids are known; the empty string only held slot 2. No
  // contents gives Kids [] and Count 0.
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
  write_pdf(path, objs);
}

std::unique_ptr<QPDF> open_pdf(const std::string& path) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->processFile(path.c_str());
  return q;
}

std::string stream_data(QPDFObjectHandle stream) {
  auto b = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

std::vector<std::string> content_streams(QPDFObjectHandle page) {
  std::vector<std::string> out;
  QPDFObjectHandle c = page.getKey("/Contents");
  // Any Contents other than a stream or an array, including a missing one, gives an empty list.
  if (c.isStream()) out.push_back(stream_data(c));
  else if (c.isArray())
    for (auto& e : c.getArrayAsVector()) out.push_back(stream_data(e));
  return out;
}

std::string tool_output(const std::string& command_line) { return run_capture(command_line + " 2>/dev/null"); }

}  // namespace pelvaro::test
