// Metadata editing reaches the XMP packet too, so readers that prefer it show the edited values.
#include <gtest/gtest.h>

#include "support/metadata_fixtures.h"
#include "support/stamp_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

// Builds the arguments with all fields null or false, then lays the keys in over on top.
json meta_args(const std::string& in, const std::string& out, json over = json::object()) {
  json a = {{"file", in}, {"title", nullptr}, {"author", nullptr}, {"creator", nullptr}, {"stripAll", false}, {"outputPath", out}};
  for (auto it = over.begin(); it != over.end(); ++it) a[it.key()] = it.value();
  return a;
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Values in the test packet that no edit touches; each test checks that every one of them
// survives.
const char* kKept[] = {"Kept Producer 1.0", "2021-03-04T05:06:07Z", "kept keywords", "batch-42"};

}  // namespace

// This runs once on a plain and once on a deflated Metadata stream. The title holds &, < and >, so
// it must come back as XML entities inside the x-default entry. The old title, both old authors
// and the old tool must vanish.
TEST(MetadataXmp, EditedValuesReplaceThePacketsAndTheRestStays) {
  const std::string title = "Báo cáo quý IV & <bản nháp>", author = "Nguyễn Thị Hồng Nhung";
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated packet" : "plain packet");
    write_xmp_pdf(in, xmp_packet(), deflate);
    auto a = Invoker().call("cmd_edit_metadata", meta_args(in, out, {{"title", title}, {"author", author}, {"creator", "Pelvaro"}}));
    ASSERT_TRUE(a.ok()) << a.body;
    std::string xmp = tool_output("pdfinfo -meta '" + out + "'");
    EXPECT_TRUE(has(xmp, "<rdf:li xml:lang=\"x-default\">Báo cáo quý IV &amp; &lt;bản nháp&gt;</rdf:li>")) << xmp;
    EXPECT_TRUE(has(xmp, "<rdf:li>" + author + "</rdf:li>")) << xmp;
    EXPECT_TRUE(has(xmp, "Pelvaro</xmp:CreatorTool>")) << xmp;
    for (const char* gone : {"Old title", "Old author", "Second old author", "Old tool"}) EXPECT_FALSE(has(xmp, gone)) << gone;
    for (const char* kept : kKept) EXPECT_TRUE(has(xmp, kept)) << kept;
    // The xpacket end marker must remain after the edit.
    EXPECT_TRUE(has(xmp, "<?xpacket end=")) << "still a packet that can be updated in place";
    EXPECT_TRUE(has(tool_output("pdfinfo '" + out + "'"), "Title:           " + title + "\n"));
    // qpdf --check exits with 0 only when it finds nothing wrong, and the shell prints that
    // status.
    EXPECT_EQ(run_capture("qpdf --check '" + out + "' >/dev/null 2>&1; echo $?"), "0\n");
  }
}

// Each case sets one value. Only the matching XMP property changes and the others stay, both old
// authors included; an empty title still removes the old one.
TEST(MetadataXmp, OnlyTheGivenValuesChange) {
  struct Case {
    const char* name;
    json over;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"title only", {{"title", "New"}}, {">New<", "Old author", "Second old author", "Old tool"}, {"Old title"}},
      {"author only", {{"author", "Me"}}, {"Old title", "<rdf:li>Me</rdf:li>", "Old tool"}, {"Old author", "Second old author"}},
      {"creator only", {{"creator", "Pelvaro"}}, {"Old title", "Old author", "Pelvaro"}, {"Old tool"}},
      {"empty title", {{"title", ""}}, {"Old author"}, {"Old title"}},
  };
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  write_xmp_pdf(in, xmp_packet());
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Invoker().call("cmd_edit_metadata", meta_args(in, out, c.over)).ok());
    std::string xmp = tool_output("pdfinfo -meta '" + out + "'");
    for (auto& p : c.present) EXPECT_TRUE(has(xmp, p)) << p << " in\n" << xmp;
    for (auto& p : c.absent) EXPECT_FALSE(has(xmp, p)) << p << " in\n" << xmp;
    for (const char* kept : kKept) EXPECT_TRUE(has(xmp, kept)) << kept;
  }
}

// When the packet does not parse, or no value is given, the Metadata stream stays exactly as it
// was. A given title still reaches the Info dictionary that pdfinfo shows.
TEST(MetadataXmp, PacketsThatDoNotParseOrNothingToSetStayByteForByte) {
  struct Case {
    const char* name;
    std::string packet;
    json over;
  } cases[] = {
      {"not XML", "this is <<< not xml", {{"title", "T"}}},
      {"truncated packet", xmp_packet().substr(0, 300), {{"title", "T"}}},
      {"nothing given", xmp_packet(), {}},
  };
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_xmp_pdf(in, c.packet);
    auto a = Invoker().call("cmd_edit_metadata", meta_args(in, out, c.over));
    ASSERT_TRUE(a.ok()) << a.body;
    auto q = open_pdf(out);
    EXPECT_EQ(stream_data(q->getRoot().getKey("/Metadata")), c.packet);
    // Only cases that give a title can check it in pdfinfo's output.
    if (c.over.contains("title")) {
      EXPECT_TRUE(has(tool_output("pdfinfo '" + out + "'"), "Title:           T\n"));
    }
  }
}

// stripAll removes the packet, so pdfinfo -meta shows no xmpmeta, and the title given alongside
// appears nowhere in the raw file.
TEST(MetadataXmp, StripAllRemovesThePacket) {
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  write_xmp_pdf(in, xmp_packet());
  ASSERT_TRUE(Invoker().call("cmd_edit_metadata", meta_args(in, out, {{"title", "Secret"}, {"stripAll", true}})).ok());
  EXPECT_EQ(tool_output("pdfinfo -meta '" + out + "' | grep -c xmpmeta"), "0\n");
  EXPECT_FALSE(has(read_file(out), "Secret"));
}
