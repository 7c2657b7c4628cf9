// Reading a document page after page while opening it afresh for each stretch of pages: the pages
// and their text are those of the document loaded whole, whatever the stretch, also when the
// tree or the file turns out to need mending or repair after some pages were read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pdf/document.h"
#include "pdf/text_extract.h"
#include "support/pagetree_fixtures.h"
#include "support/pdf_pages_calls.h"
#include "support/pdf_fixtures.h"
#include "support/stamp_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {
namespace {

// A page below `parent` with no resources of its own, drawing `contents`.
std::string bare_page(int parent, int contents) {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 612 792] /Contents " +
         std::to_string(contents) + " 0 R >>";
}

std::string text_of(QPDF& doc, QPDFObjectHandle page) {
  auto t = pdf::page_text(doc, page);
  return t ? *t : "failed: " + t.error();
}

// Each page's text through the reader; the pages given before a restart are dropped.
std::vector<std::string> read_in_stretches(const std::string& path, size_t stretch, bool& restarted) {
  pdf::PageReader reader(path, stretch);
  std::vector<std::string> texts;
  restarted = false;
  while (true) {
    auto next = reader.next();
    EXPECT_TRUE(next) << next.error();
    if (!next) return texts;
    if (reader.restarted()) {
      restarted = true;
      texts.clear();
    }
    if (!*next) return texts;
    texts.push_back(text_of(*(*next)->doc, (*next)->page));
  }
}

std::vector<std::string> read_whole(const std::string& path) {
  auto doc = pdf::load(path);
  EXPECT_TRUE(doc) << doc.error();
  std::vector<std::string> texts;
  if (!doc) return texts;
  for (auto& page : pdf::pages(**doc)) texts.push_back(text_of(**doc, page));
  return texts;
}

std::vector<std::string> labels(std::initializer_list<int> pages) {
  std::vector<std::string> out;
  for (int n : pages) out.push_back("Page " + std::to_string(n));
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST(PageReader, ReadsWhatTheWholeDocumentReads) {
  const std::string font = font_object();
  struct Case {
    std::string name;
    std::function<void(const std::string&)> write;
    std::vector<std::string> texts;
    bool restarts;  // found to need mending only after pages were given
  } cases[] = {
      {"nested nodes, the font inherited from an inner node",
       [&](const std::string& p) {
         // root [node 4 [5 6] , node 7 [8 9 10]]; node 7 holds the font for its bare pages
         write_pdf(p, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 5 >>", font,
                       "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>", page_object(4, 11),
                       page_object(4, 12),
                       "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R] /Count 3 /Resources << /Font << /F1 "
                       "3 0 R >> >> >>",
                       bare_page(7, 13), bare_page(7, 14), bare_page(7, 15), text_stream(1), text_stream(2),
                       text_stream(3), text_stream(4), text_stream(5)});
       },
       labels({1, 2, 3, 4, 5}), false},
      {"a wrong Count found after its pages, whose Parent names the root",
       [&](const std::string& p) {
         // Mending points pages 5 and 6 back at node 4, where their font is.
         write_pdf(p, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 3 >>", font,
                       "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 9 /Resources << /Font << /F1 3 0 "
                       "R >> >> >>",
                       bare_page(2, 8), bare_page(2, 9), page_object(2, 10), text_stream(1), text_stream(2),
                       text_stream(3)});
       },
       labels({1, 2, 3}), true},
      {"a shared node listed again after three pages", write_shared_node_tree, labels({1, 2, 3}), true},
      {"a page listed again at the end",
       [&](const std::string& p) {
         write_pdf(p, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R 4 0 R] /Count 3 >>",
                       font, page_object(2, 6), page_object(2, 7), text_stream(1), text_stream(2)});
       },
       labels({1, 2, 1}), true},
      {"a cross-reference table to rebuild",
       [](const std::string& p) {
         make_pdf(p, {.pages = 3});
         damage_xref(p);
       },
       {}, false},
  };
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file("in.pdf");
    c.write(in);
    auto whole = read_whole(in);
    if (!c.texts.empty()) {
      std::vector<std::string> shown;
      for (auto& t : whole) shown.push_back(trimmed(t));
      EXPECT_EQ(shown, c.texts);
    }
    for (size_t stretch : {1, 2, 100}) {
      SCOPED_TRACE(stretch);
      bool restarted = false;
      EXPECT_EQ(read_in_stretches(in, stretch, restarted), whole);
      // A file to repair shows it when opened; a tree to mend, where the walk reaches the fault.
      EXPECT_EQ(restarted, c.restarts);
    }
    // The text tool writes each page once, as poppler reads it.
    std::string out = dir.file("out.txt");
    Invoker inv;
    ok(inv.call("cmd_pdf_to_text", json{{"file", in}, {"outputPath", out}}));
    std::string text = read_file(out);
    auto poppler = page_texts(in);
    ASSERT_EQ(poppler.size(), whole.size());
    for (size_t n = 0; n < poppler.size(); ++n) {
      std::string head = "--- Trang " + std::to_string(n + 1) + " ---\n";
      size_t at = text.find(head);
      ASSERT_NE(at, std::string::npos) << head;
      EXPECT_EQ(text.find(head, at + 1), std::string::npos) << head;
      size_t end = text.find("--- Trang ", at + head.size());
      EXPECT_EQ(trimmed(text.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size())),
                poppler[n]);
    }
    EXPECT_EQ(text.find("--- Trang " + std::to_string(poppler.size() + 1) + " ---"), std::string::npos);
  }
}

// A file whose table misplaces page 1's content, and that holds page 2's content twice: the table
// names the first, a rebuilt table the second. Once page 1 was read, qpdf reads page 2 by the
// rebuilt table; a document opened afresh for page 2 would read it by the written one.
TEST(PageReader, ATableRebuiltWhileReadingHoldsForTheLaterPages) {
  std::string text = pdf_text({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
                               font_object(), page_object(2, 6), page_object(2, 7), text_stream(1), text_stream(2)});
  auto entry = [&](int object) { return text.find("xref\n") + 5 + 2 + 1 + 20 * object; };  // after "0 8\n"
  ASSERT_EQ(text.substr(text.find("xref\n") + 5, 4), "0 8\n");
  std::string misplaced = text.substr(entry(5), 10);  // page 1's content looked for where page 2 is
  text.replace(entry(6), 10, misplaced);
  text += "7 0 obj\n" + text_stream(3) + "\nendobj\n%%EOF\n";
  TempDir dir;
  std::string in = dir.file("in.pdf");
  write_file(in, text);
  auto whole = read_whole(in);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(trimmed(whole[1]), "Page 3");
  for (size_t stretch : {1, 2}) {
    SCOPED_TRACE(stretch);
    bool restarted = false;
    EXPECT_EQ(read_in_stretches(in, stretch, restarted), whole);
  }
}

// Six pages drawing "Page {first}" to "Page {first + 5}".
void write_six(const std::string& path, int first) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /Count 6 >>", font_object()};
  for (int k = 0; k < 6; ++k) objs.push_back(page_object(2, 10 + k));
  for (int k = 0; k < 6; ++k) objs.push_back(text_stream(first + k));
  write_pdf(path, objs);
}

// Another file put at the path after page 2 of a reading in stretches of two pages: renamed over
// it, the reading goes on in the file first opened; written into it, the reading fails. The text
// never holds pages of both.
TEST(PageReader, AFileReplacedWhileReadIsNeverMixed) {
  enum How { Renamed, Rewritten };
  struct Case {
    const char* name;
    How how;
    bool fails;
  } cases[] = {{"another file renamed over it", Renamed, false}, {"another file written into it", Rewritten, true}};
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file("in.pdf"), other = dir.file("other.pdf");
    write_six(in, 1);
    write_six(other, 101);
    pdf::PageReader reader(in, 2);
    std::vector<std::string> texts;
    std::string error;
    while (true) {
      auto next = reader.next();
      if (!next) {
        error = next.error();
        break;
      }
      if (!*next) break;
      texts.push_back(trimmed(text_of(*(*next)->doc, (*next)->page)));
      if (texts.size() == 2) {
        if (c.how == Renamed) std::filesystem::rename(other, in);
        else write_file(in, read_file(other) + "\n% a little longer\n");
      }
    }
    if (c.fails) {
      EXPECT_EQ(texts, labels({1, 2}));
      EXPECT_NE(error.find("changed while it was read"), std::string::npos) << error;
    } else {
      EXPECT_EQ(texts, labels({1, 2, 3, 4, 5, 6}));
      EXPECT_EQ(error, "");
      EXPECT_GE(reader.opens(), 3u);
    }
  }
}

}  // namespace
}  // namespace pelvaro::test
