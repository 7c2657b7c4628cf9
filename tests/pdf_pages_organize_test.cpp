/*
 * Drives the organize command with instruction lists that reorder, rotate, duplicate, drop and
 * insert blank pages, then inspects the result through pdfinfo and through raw_pages. raw_pages
 * reads each page dictionary's own keys with qpdf, so inherited values count only if they were
 * copied onto the page. Instructions come either as objects or as four-element arrays. One case
 * calls pdf::add_rotation directly to reach sums beyond 64 bits.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/organize.h"
#include "support/pdf_pages_calls.h"

namespace pelvaro::test {
namespace {

// Each page's own Rotate entry (nothing when it has none) and whether it has content.
struct RawPage {
  // Holds the /Rotate written on the page itself; a value inherited from a parent node leaves this
  // empty.
  std::optional<long long> rotate;
  bool has_contents = false;
  std::string media_box;
  std::string parent_type;
};

std::vector<RawPage> raw_pages(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  std::vector<RawPage> out;
  for (auto p : q.getAllPages()) {
    RawPage r;
    if (p.hasKey("/Rotate")) r.rotate = p.getKey("/Rotate").getIntValue();
    r.has_contents = p.hasKey("/Contents");
    r.media_box = p.getKey("/MediaBox").unparse();
    // Compares object ids to tell a page hung directly under the root /Pages from one under an
    // intermediate node.
    r.parent_type = p.getKey("/Parent").getObjGen() == q.getRoot().getKey("/Pages").getObjGen() ? "root" : "node";
    out.push_back(r);
  }
  return out;
}

class Organize : public ::testing::Test {
 protected:
  TempDir dir;
  Invoker inv;
  Answer organize(const std::string& file, const json& instructions, const std::string& out) {
    return inv.call("cmd_organize_pdf", json{{"file", file}, {"instructions", instructions}, {"outputPath", out}});
  }
  // Builds the object form of an instruction with blank false; deleted entries are dropped by the
  // command.
  static json page(int n, long long rot = 0, bool deleted = false) {
    return {{"originalPage", n}, {"rotation", rot}, {"deleted", deleted}, {"blank", false}};
  }
};

TEST_F(Organize, ReordersRotatesAndInsertsBlankPages) {
  std::string in = dir.file("three.pdf");
  make_pdf(in, {.pages = 3});
  std::string out = dir.file("sub/out.pdf");
  // On success the command answers with the output path, and the missing "sub" folder is created.
  EXPECT_EQ(ok(organize(in, json::array({page(3), page(1, 90)}), out)), json(out));
  EXPECT_EQ(page_texts(out), page_labels({3, 1}));
  auto facts = pdfinfo_pages(out);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].rotation, 0);
  EXPECT_EQ(facts[1].rotation, 90);
  EXPECT_EQ(qpdf_check_errors(out), "");

  // Blank pages from every form the page editor and older callers use; deleted and
  // out-of-range entries contribute nothing.
  json list = json::array({
      json{{"rotation", 0}, {"deleted", false}},
      json{{"originalPage", 2}, {"rotation", 0}, {"deleted", false}, {"blank", true}},
      json::array({nullptr, 90, false, nullptr}),
      json{{"originalPage", nullptr}, {"rotation", 450}, {"deleted", false}, {"blank", nullptr}},
      page(0), page(4), page(2, 90, true), page(2),
  });
  ok(organize(in, list, out));
  auto raw = raw_pages(out);
  ASSERT_EQ(raw.size(), 5u);
  // Blank pages get no /Contents and a fixed MediaBox of 595.28 by 841.89.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(raw[i].has_contents);
    EXPECT_EQ(raw[i].media_box, "[ 0 0 595.28 841.89 ]");
  }
  // A rotation of 0 on a blank writes no /Rotate key at all.
  EXPECT_EQ(raw[0].rotate, std::nullopt);
  EXPECT_EQ(raw[2].rotate, 90);
  EXPECT_EQ(raw[3].rotate, 450);  // a blank page keeps the rotation as given
  EXPECT_TRUE(raw[4].has_contents);
  EXPECT_EQ(page_texts(out), (std::vector<std::string>{"", "", "", "", "Page 2"}));
  EXPECT_EQ(qpdf_check_errors(out), "");
}

// The added rotation is summed with the page's own one and reduced by a remainder that keeps the
// sign, as -450 -> -90 shows. A result of 0 is still written as 0, and only the case with no own
// Rotate and nothing added leaves the key out.
TEST_F(Organize, RotationArithmetic) {
  struct Case {
    int own;  // the page's own Rotate (0: none)
    long long add;
    std::optional<long long> result;
  } cases[] = {{270, 90, 0},       {0, -90, -90},  {0, 450, 90},  {0, 360, 0},          {0, -450, -90},
               {180, 0, 180},      {0, 0, std::nullopt}, {90, 9223372036854775807LL, 97}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " + " + std::to_string(c.add));
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    make_pdf(in, {.pages = 1, .page_rotate = {c.own}});
    ok(organize(in, json::array({page(1, c.add)}), out));
    EXPECT_EQ(raw_pages(out).at(0).rotate, c.result);
  }
  // The sum is taken wider than 64 bits before the remainder.
  EXPECT_EQ(pdf::add_rotation(INT64_MIN, INT64_MIN), -16);
}

// A page listed twice becomes two pages, each with its own rotation and its own annotations.
TEST_F(Organize, ListingAPageTwiceMakesTwoPages) {
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  make_pdf(in, {.pages = 3});
  {
    // Adds a link annotation to page 2 whose /P points back to that page, then writes it as a new
    // input.
    QPDF q;
    q.processFile(in.c_str());
    auto p2 = q.getAllPages()[1];
    auto annot = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Link /Rect [10 10 100 100] /Border [0 0 0] /A << /S /URI /URI (https://example.org) >> >>"));
    annot.replaceKey("/P", p2);
    p2.replaceKey("/Annots", QPDFObjectHandle::newArray({annot}));
    QPDFWriter w(q, dir.file("annotated.pdf").c_str());
    w.write();
  }
  ok(organize(dir.file("annotated.pdf"), json::array({page(2), page(1), page(2, 90)}), out));
  EXPECT_EQ(page_texts(out), page_labels({2, 1, 2}));
  auto facts = pdfinfo_pages(out);
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].rotation, 0);
  EXPECT_EQ(facts[2].rotation, 90);
  QPDF q;
  q.processFile(out.c_str());
  auto pages = q.getAllPages();
  ASSERT_EQ(pages.size(), 3u);
  // The two copies of page 2 must be distinct page objects with distinct annotations, each
  // annotation's /P pointing at its own copy.
  EXPECT_NE(pages[0].getObjGen(), pages[2].getObjGen());
  auto a0 = pages[0].getKey("/Annots").getArrayItem(0), a2 = pages[2].getKey("/Annots").getArrayItem(0);
  ASSERT_TRUE(a0.isDictionary() && a2.isDictionary());
  EXPECT_NE(a0.getObjGen(), a2.getObjGen());
  EXPECT_EQ(a0.getKey("/P").getObjGen(), pages[0].getObjGen());
  EXPECT_EQ(a2.getKey("/P").getObjGen(), pages[2].getObjGen());
  EXPECT_EQ(qpdf_check_errors(out), "");
}

// Pages under intermediate nodes take what they inherited along to the root, Rotate included.
TEST_F(Organize, NestedTreeWithInheritedAttributes) {
  std::string in = dir.file("nested.pdf"), out = dir.file("out.pdf");
  make_pdf(in, {.pages = 6, .width = 300, .height = 500, .nest_group = 4, .inherited_rotate = 90,
                .object_streams = true});
  // Page 6 gains 90 on top of its inherited 90 and shows 180. Page 1 keeps the inherited 90, and
  // the array entry with blank true adds a blank page.
  ok(organize(in, json::array({page(6, 90), page(1), json::array({nullptr, 0, false, true})}), out));
  EXPECT_EQ(page_texts(out), (std::vector<std::string>{"Page 6", "Page 1", ""}));
  auto facts = pdfinfo_pages(out);
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].rotation, 180);
  EXPECT_EQ(facts[1].rotation, 90);
  EXPECT_EQ(facts[2].rotation, 0);  // the blank page inherits nothing
  EXPECT_EQ(facts[0].width, 300);
  // The blank page takes the fixed blank width, not the 300 the source pages inherit.
  EXPECT_EQ(facts[2].width, 595.28);
  for (auto& r : raw_pages(out)) EXPECT_EQ(r.parent_type, "root");
  EXPECT_EQ(qpdf_check_errors(out), "");
}

TEST_F(Organize, Failures) {
  std::string in = dir.file("in.pdf"), out = dir.file("o/out.pdf");
  make_pdf(in, {.pages = 2});
  // An empty list and a list whose entries are all deleted or out of range both fail with the
  // no-pages message.
  for (json list : {json::array(), json::array({page(1, 0, true), page(3), page(0)})})
    EXPECT_EQ(err(organize(in, list, out)), "Không có trang nào được giữ lại sau khi chỉnh sửa");
  std::string e = err(organize(dir.file("missing.pdf"), json::array({page(1)}), out));
  EXPECT_EQ(e.rfind("Lỗi tải PDF: ", 0), 0u) << e;
  // Neither failure may create the output's folder.
  EXPECT_FALSE(file_exists(dir.file("o")));

  struct Bad {
    json instructions;
    std::string reason_part;
  } bad[] = {
      {json::object(), "a sequence"},
      {json::array({json{{"deleted", false}}}), "missing field `rotation`"},
      {json::array({json{{"rotation", 90.5}, {"deleted", false}}}), "i64"},
      {json::array({json{{"originalPage", -1}, {"rotation", 0}, {"deleted", false}}}), "u32"},
      {json::array({json::array({1, 0, false})}), "struct PageEditInstruction with 4 elements"},
  };
  // Malformed instructions fail during argument decoding, with a reason that contains the given
  // fragment.
  for (auto& b : bad) {
    e = err(organize(in, b.instructions, out));
    EXPECT_EQ(e.rfind("invalid args `instructions` for command `cmd_organize_pdf`: ", 0), 0u) << e;
    EXPECT_NE(e.find(b.reason_part), std::string::npos) << e;
  }
}

TEST_F(Organize, OutputMayBeTheInput) {
  std::string in = dir.file("in.pdf");
  make_pdf(in, {.pages = 3});
  // Writing over the input must reorder it in place, and the listing shows no leftover temporary
  // file.
  EXPECT_EQ(ok(organize(in, json::array({page(3), page(2), page(1)}), in)), json(in));
  EXPECT_EQ(page_texts(in), page_labels({3, 2, 1}));
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"in.pdf"});
}

}  // namespace
}  // namespace pelvaro::test
