/*
 * Builds an XMP packet from three editable values and writes it, plain or deflated, as the
 * Metadata stream of a one-page PDF that also has an Info dictionary. Tests then edit the document
 * and compare the packet before and after.
 */
#include "support/metadata_fixtures.h"

#include <zlib.h>

#include "support/stamp_fixtures.h"

namespace pelvaro::test {

// The second creator, the create date, the producer, the keywords and custom:Batch are fixed, so a
// test can check that an edit of title, author or tool leaves them in place; the 400 spaces pad
// the packet before its end marker.
std::string xmp_packet(const XmpValues& v) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
         "    xmlns:custom=\"http://example.org/custom/1.0/\">\n"
         "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + v.title + "</rdf:li></rdf:Alt></dc:title>\n"
         "   <dc:creator><rdf:Seq><rdf:li>" + v.author + "</rdf:li><rdf:li>Second old author</rdf:li></rdf:Seq></dc:creator>\n"
         "   <xmp:CreatorTool>" + v.tool + "</xmp:CreatorTool>\n"
         "   <xmp:CreateDate>2021-03-04T05:06:07Z</xmp:CreateDate>\n"
         "   <pdf:Producer>Kept Producer 1.0</pdf:Producer>\n"
         "   <pdf:Keywords>kept keywords</pdf:Keywords>\n"
         "   <custom:Batch>batch-42</custom:Batch>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n" +
         std::string(400, ' ') + "\n<?xpacket end=\"w\"?>";
}

void write_xmp_pdf(const std::string& path, const std::string& packet, bool deflate) {
  std::string data = packet, extra = "/Type /Metadata /Subtype /XML";
  if (deflate) {
    // The buffer is sized by compressBound for level-9 compression, then cut to the length
    // compress2 reports in n.
    uLongf n = compressBound(packet.size());
    data.resize(n);
    compress2(reinterpret_cast<Bytef*>(data.data()), &n, reinterpret_cast<const Bytef*>(packet.data()), packet.size(), 9);
    data.resize(n);
    extra += " /Filter /FlateDecode";
  }
  // Objects are numbered from 1 in the order given: object 4 is the metadata stream the catalog
  // names, and object 5 is the Info dictionary, whose title and producer match the packet's
  // defaults.
  write_pdf(path,
            {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", stream_obj(data, extra),
             "<< /Title (Old title) /Producer (Kept Producer 1.0) >>"},
            "/Info 5 0 R");
}

}  // namespace pelvaro::test
