#pragma once
// PDF files carrying an XMP packet in the catalog's Metadata, as office suites and TeX write them.
#include <string>

namespace pelvaro::test {

struct XmpValues {
  std::string title = "Old title", author = "Old author", tool = "Old tool";
};

// A complete packet (xpacket wrapper, padding) with dc:title, dc:creator, xmp:CreatorTool and
// properties that an edit must keep: pdf:Producer, xmp:CreateDate, pdf:Keywords and one of a
// namespace of its own (custom:Batch).
std::string xmp_packet(const XmpValues& v = {});

// A one-page document whose catalog refers to `packet`, deflated when `deflate`, with an Info
// dictionary holding the same title.
void write_xmp_pdf(const std::string& path, const std::string& packet, bool deflate = false);

}  // namespace pelvaro::test
