// The page operations read documents through a source of their own; on intact, damaged and cut
// files it must read what qpdf's own file source reads.
#include <gtest/gtest.h>

#include <random>

#include "pdf/document.h"
#include "pdf/pages_source.h"
#include "support/pdf_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {
namespace {

// Success, page count and the page texts' objects as qpdf sees them, or the failure.
std::string reading(std::expected<pdf::Doc, std::string> doc) {
  if (!doc) return "error";
  try {
    std::string out;
    for (auto page : (*doc)->getAllPages()) {
      out += page.getObjGen().unparse(' ') + ":";
      auto contents = page.getKey("/Contents");
      if (contents.isStream()) out += contents.getRawStreamData()->getSize() ? "data;" : "empty;";
    }
    return out + (*doc)->getTrailer().unparse();
  } catch (const std::exception&) {
    return "error later";
  }
}

TEST(PagesSource, ReadsWhatTheFileSourceReads) {
  TempDir dir;
  struct Base {
    std::string name;
    PdfLayout layout;
  } bases[] = {{"classic.pdf", {.pages = 5, .nest_group = 2}},
               {"objstm.pdf", {.pages = 5, .version = "1.5", .object_streams = true}}};
  std::mt19937 rng(20261215);
  for (auto& b : bases) {
    std::string p = dir.file(b.name);
    make_pdf(p, b.layout);
    const std::string intact = read_file(p);
    std::vector<std::string> variants = {intact};
    for (int i = 1; i <= 24; ++i) variants.push_back(intact.substr(0, intact.size() * i / 25));
    for (int i = 0; i < 40; ++i) {
      std::string v = intact;
      for (int k = 0; k < 4; ++k) v[rng() % v.size()] = static_cast<char>("0 \n\r<>/x"[rng() % 8]);
      variants.push_back(v);
    }
    std::string damaged = dir.file("damaged.pdf");
    if (!b.layout.object_streams) {
      write_file(damaged, intact);
      damage_xref(damaged);
      variants.push_back(read_file(damaged));
    }
    for (size_t i = 0; i < variants.size(); ++i) {
      std::string v = dir.file("variant.pdf");
      write_file(v, variants[i]);
      EXPECT_EQ(reading(pdf::load_for_pages(v)), reading(pdf::load(v))) << b.name << " variant " << i;
    }
  }
}

}  // namespace
}  // namespace pelvaro::test
