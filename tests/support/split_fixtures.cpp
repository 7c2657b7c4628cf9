/*
 * Builds PDF fixtures with outlines, named destinations, page labels, form fields, links, an
 * attachment and shared resources, and reads those features back from a file so tests can compare
 * input and output. Most builders first write a plain base file with make_pdf, load it into a
 * QPDF, add catalog and page entries, then save through write(). Readers open the file afresh,
 * either through qpdf helpers or by running poppler or MuPDF command-line tools through
 * run_capture and splitting their output with rows_matching. Destinations are resolved to 1-based
 * page numbers by dest_of, dest_page and page_number, with 0 standing for one that does not
 * resolve.
 */
#include "support/split_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>

#include "support/test_support.h"

namespace pelvaro::test {

namespace {

using H = QPDFObjectHandle;

H name(const std::string& n) { return H::newName(n); }
H str(const std::string& s) { return H::newString(s); }
// An explicit destination array [page /Fit] that shows the whole of the given page.
H fit(H page) { return H::newArray({page, name("/Fit")}); }

// Streams are left uncompressed and undecoded, and object streams are disabled, so the result
// keeps a classic cross-reference table. setStaticID writes a fixed /ID instead of one that
// changes between runs.
void write(QPDF& doc, const std::string& path, const std::string& version) {
  QPDFWriter w(doc, path.c_str());
  w.setCompressStreams(false);
  w.setDecodeLevel(qpdf_dl_none);
  w.setStaticID(true);
  w.setObjectStreamMode(qpdf_o_disable);
  w.forcePDFVersion(version);
  w.write();
}

void add_annot(H page, H annot) {
  // Any /Annots that is missing or is not an array is replaced by an empty array before the
  // annotation is appended.
  if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", H::newArray());
  page.getKey("/Annots").appendItem(annot);
}

H link(QPDF& doc, H page, const std::string& key, H value) {
  // A borderless Link annotation; `key` is /Dest for a direct destination or /A for an action.
  auto a = doc.makeIndirectObject(H::parse("<< /Type /Annot /Subtype /Link /Rect [72 72 200 100] /Border [0 0 0] >>"));
  a.replaceKey(key, value);
  add_annot(page, a);
  return a;
}

// Keeps the caller's own keys (/FT, /T, /V, or none for a bare widget) and adds the widget keys,
// the page back-reference and a normal appearance. The dictionary becomes indirect only after it
// is filled.
H widget(QPDF& doc, H page, H dict) {
  dict.replaceKey("/Type", name("/Annot"));
  dict.replaceKey("/Subtype", name("/Widget"));
  dict.replaceKey("/Rect", H::parse("[72 600 272 620]"));
  dict.replaceKey("/P", page);
  // The appearance draws a filled 200 by 20 rectangle, the same size as /Rect.
  auto ap = H::newStream(&doc, "0 0 1 rg 0 0 200 20 re f\n");
  ap.replaceDict(H::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>"));
  dict.replaceKey("/AP", H::newDictionary());
  dict.getKey("/AP").replaceKey("/N", ap);
  auto w = doc.makeIndirectObject(dict);
  add_annot(page, w);
  return w;
}

// Links an outline item's children under it; `count` is written as given (0: none).
void children(H parent, std::vector<H> kids, long long count) {
  // `kids` must not be empty, because front() and back() are read unconditionally below.
  for (size_t i = 0; i < kids.size(); ++i) {
    kids[i].replaceKey("/Parent", parent);
    if (i > 0) kids[i].replaceKey("/Prev", kids[i - 1]);
    if (i + 1 < kids.size()) kids[i].replaceKey("/Next", kids[i + 1]);
  }
  parent.replaceKey("/First", kids.front());
  parent.replaceKey("/Last", kids.back());
  // A negative count is written unchanged; make_rich_pdf passes -2 so that item is stored closed.
  if (count) parent.replaceKey("/Count", H::newInteger(count));
}

// An indirect outline item with a title; /Dest or /A is set only when `key` is given.
H item(QPDF& doc, const std::string& title, const std::string& key = "", H value = H::newNull()) {
  auto i = doc.makeIndirectObject(H::newDictionary());
  i.replaceKey("/Title", str(title));
  if (!key.empty()) i.replaceKey(key, value);
  return i;
}

// Greedy subtraction from the largest value down. For 14: "x" leaves 4, then "iv" gives "xiv".
// Zero or a negative number gives "".
std::string roman(long long n, bool upper) {
  static const std::pair<int, const char*> parts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                      {90, "xc"},  {50, "l"},   {40, "xl"},  {10, "x"},   {9, "ix"},
                                                      {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  for (auto& [v, s] : parts)
    while (n >= v) out += s, n -= v;
  if (upper)
    for (auto& c : out) c = static_cast<char>(std::toupper(c));
  return out;
}

// The page a destination leads to: named ones through the document's names, a dictionary's /D.
int dest_page(QPDF& q, QPDFOutlineDocumentHelper& names, H dest);

// Matches by object and generation against every page, so it returns 0 for a direct object or for
// a page that is not in the page tree. Each call reads the page list again.
int page_number(QPDF& q, H page) {
  if (!page.isIndirect()) return 0;
  auto pages = q.getAllPages();
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i].getObjGen() == page.getObjGen()) return static_cast<int>(i) + 1;
  return 0;
}

// Names and strings go through the helper's named-destination lookup first, and a dictionary
// result (like the one stored for "ten") is unwrapped to its /D. Only the first array item, the
// page, is used. Anything else gives 0.
int dest_page(QPDF& q, QPDFOutlineDocumentHelper& names, H dest) {
  if (dest.isName() || dest.isString()) dest = names.resolveNamedDest(dest);
  if (dest.isDictionary()) dest = dest.getKey("/D");
  return dest.isArray() && dest.getArrayNItems() > 0 ? page_number(q, dest.getArrayItem(0)) : 0;
}

// An outline item's or a link's destination: /Dest, or the /D of a GoTo action.
H dest_of(H dict) {
  // /Dest wins over /A. Only GoTo actions count, so a URI action such as Two.B's gives null, which
  // dest_page turns into 0.
  if (dict.hasKey("/Dest")) return dict.getKey("/Dest");
  auto action = dict.getKey("/A");
  if (action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/GoTo")
    return action.getKey("/D");
  return H::newNull();
}

}  // namespace

void make_rich_pdf(const std::string& path, const RichLayout& layout) {
  // The outline, links and labels below address pages 1 to 10 through p(), so fewer pages would
  // index past the page list.
  if (layout.pages.pages < 10) throw std::runtime_error("a rich document has at least 10 pages");
  // The base is read lazily while the result is written, so it lives beside it meanwhile.
  std::string base = path + ".base";
  make_pdf(base, layout.pages);
  QPDF doc;
  doc.processFile(base.c_str());
  auto pages = doc.getAllPages();
  // Converts 1-based page numbers to the 0-based page list.
  auto p = [&](int n) { return pages[n - 1]; };
  auto catalog = doc.getRoot();

  // Outline.
  auto outlines = doc.makeIndirectObject(H::parse("<< /Type /Outlines >>"));
  // The root /Count 7 written below counts the four top-level items, One's two children and
  // Three's one. Two is stored closed with -2, so its children add nothing to the root.
  auto one = item(doc, "One", "/Dest", fit(p(1)));
  // The GoTo action's /D is filled in on the next line and leads to page 5.
  auto two = item(doc, "Two", "/A", H::parse("<< /S /GoTo >>"));
  two.getKey("/A").replaceKey("/D", fit(p(5)));
  auto three = item(doc, "Three");
  // "ten" resolves through leaf2 to a dictionary whose /D leads to page 10.
  auto ten = item(doc, "Ten", "/Dest", str("ten"));
  children(outlines, {one, two, three, ten}, 7);
  // One.B goes through the named destination "sec-b", which leaf1 maps to page 3.
  children(one, {item(doc, "One.A", "/Dest", fit(p(2))), item(doc, "One.B", "/Dest", str("sec-b"))}, 2);
  children(two, {item(doc, "Two.A", "/Dest", fit(p(6))),
                 item(doc, "Two.B", "/A", H::parse("<< /S /URI /URI (https://example.org/) >>"))},
           -2);
  children(three, {item(doc, "Three.A", "/Dest", fit(p(8)))}, 1);
  catalog.replaceKey("/Outlines", outlines);
  catalog.replaceKey("/PageMode", name("/UseOutlines"));

  // Named destinations and the attachment.
  auto leaf1 = doc.makeIndirectObject(H::newDictionary());
  // The keys within each leaf are in sorted order, and /Limits names the first and last key of
  // that leaf.
  leaf1.replaceKey("/Limits", H::newArray({str("sec-b"), str("seven")}));
  leaf1.replaceKey("/Names", H::newArray({str("sec-b"), fit(p(3)), str("seven"), fit(p(7))}));
  auto leaf2 = doc.makeIndirectObject(H::newDictionary());
  leaf2.replaceKey("/Limits", H::newArray({str("ten"), str("ten")}));
  auto ten_dest = H::newDictionary();
  ten_dest.replaceKey("/D", fit(p(10)));
  leaf2.replaceKey("/Names", H::newArray({str("ten"), ten_dest}));
  // The root of the /Dests name tree holds only /Kids, the two leaves.
  auto dests = doc.makeIndirectObject(H::newDictionary());
  dests.replaceKey("/Kids", H::newArray({leaf1, leaf2}));
  // The attachment: an embedded file stream inside a file specification, listed under
  // /EmbeddedFiles as notes.txt.
  auto file = H::newStream(&doc, "notes attached to the document\n");
  file.replaceDict(H::parse("<< /Type /EmbeddedFile >>"));
  auto filespec = doc.makeIndirectObject(H::parse("<< /Type /Filespec /F (notes.txt) /UF (notes.txt) >>"));
  filespec.replaceKey("/EF", H::newDictionary());
  filespec.getKey("/EF").replaceKey("/F", file);
  auto attached = H::newDictionary();
  attached.replaceKey("/Names", H::newArray({str("notes.txt"), filespec}));
  auto names = H::newDictionary();
  names.replaceKey("/Dests", dests);
  names.replaceKey("/EmbeddedFiles", doc.makeIndirectObject(attached));
  catalog.replaceKey("/Names", names);
  // An old-style catalog /Dests dictionary keyed by name; the link on page 6 uses /nine from it.
  auto old_dests = H::newDictionary();
  old_dests.replaceKey("/nine", fit(p(9)));
  catalog.replaceKey("/Dests", doc.makeIndirectObject(old_dests));

  // Page indices are 0-based. Pages 1 to 3 are labelled i to iii, pages 4 to 8 are 1 to 5, and
  // pages 9 and 10 are A-1 and A-2.
  catalog.replaceKey("/PageLabels", H::parse("<< /Nums [0 << /S /r >> 3 << /S /D >> 8 << /S /D /P (A-) >>] >>"));

  // Form.
  auto font = doc.makeIndirectObject(H::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  // A terminal text field with a value and its widget on page 2.
  auto name_field = widget(doc, p(2), H::parse("<< /FT /Tx /T (name) /V (Lan) >>"));
  // A field with no type whose two kinds have widgets on pages 4 and 6, giving the qualified names
  // addr.street and addr.city.
  auto addr = doc.makeIndirectObject(H::parse("<< /T (addr) >>"));
  auto street = widget(doc, p(4), H::parse("<< /FT /Tx /T (street) >>"));
  auto city = widget(doc, p(6), H::parse("<< /FT /Tx /T (city) >>"));
  street.replaceKey("/Parent", addr);
  city.replaceKey("/Parent", addr);
  addr.replaceKey("/Kids", H::newArray({street, city}));
  // One field with two widget kids that have no /T, on pages 2 and 9, so a single field spans two
  // pages.
  auto sign = doc.makeIndirectObject(H::parse("<< /FT /Tx /T (sign) >>"));
  auto w1 = widget(doc, p(2), H::newDictionary());
  auto w2 = widget(doc, p(9), H::newDictionary());
  w1.replaceKey("/Parent", sign);
  w2.replaceKey("/Parent", sign);
  sign.replaceKey("/Kids", H::newArray({w1, w2}));
  // The default appearance names /Helv, which the /DR font dictionary below provides.
  auto form = H::parse("<< /DA (/Helv 0 Tf 0 g) >>");
  form.replaceKey("/Fields", H::newArray({name_field, addr, sign}));
  form.replaceKey("/DR", H::newDictionary());
  form.getKey("/DR").replaceKey("/Font", H::newDictionary());
  form.getKey("/DR").getKey("/Font").replaceKey("/Helv", font);
  catalog.replaceKey("/AcroForm", form);

  catalog.replaceKey("/Lang", str("vi-VN"));
  catalog.replaceKey("/ViewerPreferences", H::parse("<< /DisplayDocTitle true >>"));
  catalog.replaceKey("/MarkInfo", H::parse("<< /Marked true >>"));

  // Links, forward and backward, explicit and named.
  link(doc, p(1), "/Dest", fit(p(3)));
  auto go_to = H::parse("<< /S /GoTo /D (seven) >>");
  link(doc, p(2), "/A", go_to);
  link(doc, p(4), "/Dest", fit(p(1)));
  link(doc, p(6), "/Dest", name("/nine"));
  link(doc, p(8), "/Dest", str("ten"));

  // Places references to the page tree root and to an inner node in both the trailer /Info and a
  // catalog /AppData dictionary. Any earlier /Info keys are copied into the new dictionary.
  if (layout.tree_references) {
    auto root = catalog.getKey("/Pages");
    auto node = p(2).getKey("/Parent");
    // When page 2 hangs directly under the root, the tree is flat, so page 2 itself serves as the
    // node.
    if (node.getObjGen() == root.getObjGen()) node = p(2);
    auto refs = H::newDictionary();
    refs.replaceKey("/Title", str("Rich"));
    refs.replaceKey("/Tree", root);
    refs.replaceKey("/Node", node);
    auto info = doc.getTrailer().getKey("/Info");
    if (info.isDictionary())
      for (auto& k : info.getKeys()) refs.replaceKey(k, info.getKey(k));
    // direct_info decides whether /Info is written inline in the trailer or as an indirect object.
    doc.getTrailer().replaceKey("/Info", layout.direct_info ? refs : doc.makeIndirectObject(refs));
    auto app = H::newDictionary();
    app.replaceKey("/Root", root);
    app.replaceKey("/Node", node);
    catalog.replaceKey("/AppData", app);
  }
  write(doc, path, layout.pages.version);
  std::remove(base.c_str());
}

// `count` must be at least 1, because pages[0] and the modulo below need a page. Each page gets an
// outline item that leads to it through a named destination, a link to the next page, and a widget
// of the single stamp field.
void make_linked_manual(const std::string& path, int count) {
  std::string base = path + ".base";
  make_pdf(base, {.pages = count, .padding = 6000});
  QPDF doc;
  doc.processFile(base.c_str());
  auto pages = doc.getAllPages();
  auto catalog = doc.getRoot();
  auto outlines = doc.makeIndirectObject(H::parse("<< /Type /Outlines >>"));
  std::vector<H> items;
  auto named = H::newArray();
  auto stamp = doc.makeIndirectObject(H::parse("<< /FT /Tx /T (stamp) >>"));
  auto widgets = H::newArray();
  for (int i = 0; i < count; ++i) {
    char key[32];
    // Keys are zero-padded to five digits, so "p00001", "p00002" and so on stay in sorted order
    // within the one name-tree leaf up to 99999 pages.
    std::snprintf(key, sizeof key, "p%05d", i + 1);
    items.push_back(item(doc, "Page " + std::to_string(i + 1), "/Dest", str(key)));
    named.appendItem(str(key));
    named.appendItem(fit(pages[i]));
    // The last page links back to page 1, and a one-page manual links to itself.
    link(doc, pages[i], "/Dest", fit(pages[(i + 1) % count]));
    auto w = widget(doc, pages[i], H::newDictionary());
    w.replaceKey("/Parent", stamp);
    widgets.appendItem(w);
  }
  stamp.replaceKey("/Kids", widgets);
  // One resource dictionary for all pages, as some producers write: each page draws its own
  // image through a form that has no resources of its own.
  auto shared = doc.makeIndirectObject(H::newDictionary());
  // The shared dictionary takes page 1's font entry, so the text every page already draws keeps
  // its font.
  shared.replaceKey("/Font", pages[0].getKey("/Resources").getKey("/Font"));
  auto forms = H::newDictionary();
  auto images = H::newDictionary();
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i + 1);
    // Each 64 by 64 grey image is filled with the byte i % 251, so neighbouring pages carry
    // different image data.
    auto image = H::newStream(&doc, std::string(64 * 64, static_cast<char>(i % 251)));
    image.replaceDict(H::parse("<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8 >>"));
    images.replaceKey("/Im" + n, image);
    auto form = H::newStream(&doc, "q 64 0 0 64 0 0 cm /Im" + n + " Do Q\n");
    form.replaceDict(H::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 64 64] >>"));
    forms.replaceKey("/Fm" + n, form);
    auto contents = pages[i].getKey("/Contents");
    auto data = contents.getRawStreamData();
    std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // The page's existing content is kept, with a draw of its own form at (300, 300) appended
    // after it.
    contents.replaceStreamData(text + "q 1 0 0 1 300 300 cm /Fm" + n + " Do Q\n", H::newNull(), H::newNull());
    // Every page's own resources are replaced by the one shared dictionary, so each page can see
    // every /Fm and /Im name.
    pages[i].replaceKey("/Resources", shared);
  }
  // Images and forms sit in the same XObject dictionary. A form has no /Resources of its own, so
  // it finds its /Im name through the page's shared resources.
  for (auto& k : images.getKeys()) forms.replaceKey(k, images.getKey(k));
  shared.replaceKey("/XObject", forms);
  // All items are top level, so the open count equals the number of pages.
  children(outlines, items, count);
  catalog.replaceKey("/Outlines", outlines);
  auto tree = H::newDictionary();
  tree.replaceKey("/Names", named);
  auto names = H::newDictionary();
  names.replaceKey("/Dests", doc.makeIndirectObject(tree));
  catalog.replaceKey("/Names", names);
  auto form = H::newDictionary();
  form.replaceKey("/Fields", H::newArray({stamp}));
  catalog.replaceKey("/AcroForm", form);
  // Decimal labels starting at 5: page 1 is "5" and page n is n + 4.
  catalog.replaceKey("/PageLabels", H::parse("<< /Nums [0 << /S /D /St 5 >>] >>"));
  write(doc, path, "1.4");
  std::remove(base.c_str());
}

// Builds two pages from an empty PDF that share one indirect resource dictionary. Page 1 draws the
// caller's `first_page` content and page 2 draws only with /F3. The images are reachable in
// different ways: /Im1 through the Type3 glyphs and /Fm1, /Im2 through the soft mask of /GS1, /Im3
// through pattern /P1, and /Im9 through nothing.
void make_shared_resources_pdf(const std::string& path, const std::string& first_page) {
  QPDF doc;
  doc.emptyPDF();
  auto font = [&](const char* base) {
    auto f = H::parse("<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>");
    f.replaceKey("/BaseFont", name(base));
    return doc.makeIndirectObject(f);
  };
  auto fonts = H::newDictionary();
  fonts.replaceKey("/F1", font("/Helvetica"));
  fonts.replaceKey("/F2", font("/Times-Roman"));
  fonts.replaceKey("/F3", font("/Courier"));
  auto shared = doc.makeIndirectObject(H::parse("<< /ColorSpace << /CS0 /DeviceGray >> >>"));
  shared.replaceKey("/Font", fonts);
  // A form that draws with its user's resources.
  auto form = H::newStream(&doc, "BT /F1 12 Tf 72 650 Td (100%) Tj /F2 12 Tf ( in a form) Tj ET\n");
  form.replaceDict(H::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"));
  auto xobjects = H::newDictionary();
  shared.replaceKey("/XObject", xobjects);
  xobjects.replaceKey("/Fm0", form);
  // One black pixel for each of the three that draw with their user's resources, and one drawn by none.
  for (const char* im : {"/Im1", "/Im2", "/Im3", "/Im9"}) {
    auto image = H::newStream(&doc, std::string(1, '\0'));
    image.replaceDict(H::parse("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8 >>"));
    xobjects.replaceKey(im, image);
  }
  auto form_of = [&](const std::string& dict, const std::string& content) {
    auto f = H::newStream(&doc, content);
    f.replaceDict(H::parse(dict));
    return f;
  };
  // A Type3 font without resources: glyph "a" draws /Im1, glyph "b" draws the form /Fm1, which
  // draws /Im1 and names the form /Fm2 (as a tag, so that readers draw no loop), which draws /Fm1.
  auto procs = H::newDictionary();
  // The glyph procedures get empty dictionaries, so they carry no resources of their own.
  procs.replaceKey("/a", form_of("<< >>", "1000 0 0 d0 q 1000 0 0 1000 0 0 cm /Im1 Do Q\n"));
  procs.replaceKey("/b", form_of("<< >>", "1000 0 0 d0 /Fm1 Do\n"));
  auto t3 = H::parse("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                     "/FirstChar 97 /LastChar 98 /Widths [1000 1000] "
                     "/Encoding << /Type /Encoding /Differences [97 /a /b] >> >>");
  t3.replaceKey("/CharProcs", procs);
  fonts.replaceKey("/T3", doc.makeIndirectObject(t3));
  const std::string bbox = "/BBox [0 0 1000 1000]";
  auto fm1 = form_of("<< /Type /XObject /Subtype /Form " + bbox + " >>", "/Fm2 BMC EMC q 1000 0 0 1000 0 0 cm /Im1 Do Q\n");
  auto fm2 = form_of("<< /Type /XObject /Subtype /Form " + bbox + " >>", "/Fm1 Do\n");
  xobjects.replaceKey("/Fm1", fm1);
  xobjects.replaceKey("/Fm2", fm2);
  // A soft mask whose group form draws /Im2.
  auto group = form_of("<< /Type /XObject /Subtype /Form /Group << /S /Transparency /CS /DeviceGray >> "
                       "/BBox [0 0 612 792] >>",
                       "1 g 0 0 612 792 re f q 200 0 0 200 72 500 cm /Im2 Do Q\n");
  auto mask = H::parse("<< /Type /Mask /S /Luminosity >>");
  mask.replaceKey("/G", group);
  auto gs = H::parse("<< /Type /ExtGState >>");
  gs.replaceKey("/SMask", mask);
  shared.replaceKey("/ExtGState", H::newDictionary());
  shared.getKey("/ExtGState").replaceKey("/GS1", gs);
  // A tiling pattern whose cell draws /Im3, and a shading pattern (which names nothing).
  auto tile = form_of("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                      "/YStep 10 >>",
                      "q 10 0 0 10 0 0 cm /Im3 Do Q\n");
  auto patterns = H::newDictionary();
  patterns.replaceKey("/P1", tile);
  // The shading pattern is indirect, and its shading and function are inline.
  patterns.replaceKey("/P2", doc.makeIndirectObject(H::parse(
                                 "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray "
                                 "/Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>")));
  shared.replaceKey("/Pattern", patterns);
  QPDFPageDocumentHelper pages(doc);
  for (const std::string& content : {first_page, std::string("BT /F3 12 Tf 72 700 Td (Page two) Tj ET\n")}) {
    auto page = doc.makeIndirectObject(H::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Contents", H::newStream(&doc, content));
    page.replaceKey("/Resources", shared);
    // addPage with `false` appends, so the caller's page comes first.
    pages.addPage(QPDFPageObjectHelper(page), false);
  }
  write(doc, path, "1.4");
}

// Walks the outline depth first, indenting each title by two spaces per level and pairing it with
// its target page or 0. For the rich document this gives "One" 1, "  One.A" 2, "  One.B" 3, "Two"
// 5, and so on.
std::vector<std::pair<std::string, int>> outline_of(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  QPDFOutlineDocumentHelper helper(q);
  std::vector<std::pair<std::string, int>> out;
  std::function<void(std::vector<QPDFOutlineObjectHelper>, const std::string&)> walk =
      [&](std::vector<QPDFOutlineObjectHelper> items, const std::string& indent) {
        for (auto& i : items) {
          out.emplace_back(indent + i.getTitle(), dest_page(q, helper, dest_of(i.getObjectHandle())));
          walk(i.getKids(), indent + "  ");
        }
      };
  walk(helper.getTopLevelOutlines(), "");
  return out;
}

// One pair (page holding the link, target page) for each Link annotation, in page order and then
// in /Annots order. Widgets and other subtypes are skipped.
std::vector<std::pair<int, int>> links_of(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  QPDFOutlineDocumentHelper helper(q);
  std::vector<std::pair<int, int>> out;
  auto pages = q.getAllPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    auto annots = pages[i].getKey("/Annots");
    if (!annots.isArray()) continue;
    for (auto a : annots.getArrayAsVector()) {
      auto subtype = a.getKey("/Subtype");
      if (!subtype.isName() || subtype.getName() != "/Link") continue;
      out.emplace_back(static_cast<int>(i) + 1, dest_page(q, helper, dest_of(a)));
    }
  }
  return out;
}

// Rebuilds each page's label text from the label dictionary qpdf returns for that page index,
// whose /St is already the number for that page. Without page labels every entry is "". In the
// rich document, index 9 has /P "A-", /D and /St 2, giving "A-2".
std::vector<std::string> labels_of(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  QPDFPageLabelDocumentHelper helper(q);
  size_t n = q.getAllPages().size();
  std::vector<std::string> out(n);
  if (!helper.hasPageLabels()) return out;
  for (size_t i = 0; i < n; ++i) {
    auto label = helper.getLabelForPage(static_cast<long long>(i));
    if (!label.isDictionary()) continue;
    std::string text = label.getKey("/P").isString() ? label.getKey("/P").getUTF8Value() : "";
    long long st = label.getKey("/St").isInteger() ? label.getKey("/St").getIntValue() : 1;
    std::string style = label.getKey("/S").isName() ? label.getKey("/S").getName() : "";
    if (style == "/D") text += std::to_string(st);
    if (style == "/r" || style == "/R") text += roman(st, style == "/R");
    // Letters repeat rather than carry: /St 1 is "a", 26 is "z", 27 is "aa" and 28 is "bb".
    if (style == "/a" || style == "/A")
      text += std::string(static_cast<size_t>((st - 1) / 26 + 1), static_cast<char>((style == "/A" ? 'A' : 'a') + (st - 1) % 26));
    out[i] = text;
  }
  return out;
}

// Lists each field's fully qualified name with the page numbers of its widgets in page order,
// sorted by name. A field with two widgets on one page lists that page twice.
std::vector<std::pair<std::string, std::vector<int>>> fields_of(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  QPDFAcroFormDocumentHelper forms(q);
  std::map<std::string, std::vector<int>> pages_of;
  std::vector<std::string> order;
  for (auto& f : forms.getFormFields()) {
    if (!pages_of.count(f.getFullyQualifiedName())) order.push_back(f.getFullyQualifiedName());
    // operator[] registers a field with an empty page list, so a field without widgets is still
    // reported.
    pages_of[f.getFullyQualifiedName()];
  }
  int n = 0;
  for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
    ++n;
    for (auto& w : forms.getWidgetAnnotationsForPage(page))
      pages_of[forms.getFieldForAnnotation(w).getFullyQualifiedName()].push_back(n);
  }
  std::vector<std::pair<std::string, std::vector<int>>> out;
  for (auto& name : order) out.emplace_back(name, pages_of[name]);
  std::sort(out.begin(), out.end());
  return out;
}

// The groups of every line of `text` that `row` matches whole.
static std::vector<std::vector<std::string>> rows_matching(const std::string& text, const std::regex& row) {
  std::vector<std::vector<std::string>> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    std::smatch m;
    if (std::regex_match(line, m, row)) out.emplace_back(m.begin(), m.end());
    at = end + 1;
  }
  return out;
}

// Reads poppler's destination listing: the leading number is the page and the last quoted text on
// the line is the name. Results are sorted by name, and stderr is discarded.
std::vector<std::pair<std::string, int>> named_dests_of(const std::string& path) {
  std::string text = run_capture("pdfinfo -dests " + sh_quote(path) + " 2>/dev/null");
  std::vector<std::pair<std::string, int>> out;
  std::regex row("^\\s*(\\d+)\\s.*\"([^\"]*)\"\\s*$");
  for (auto& m : rows_matching(text, row)) out.emplace_back(m[2], std::stoi(m[1]));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> attachments_of(const std::string& path) {
  std::string text = run_capture("pdfdetach -list " + sh_quote(path) + " 2>/dev/null");
  std::vector<std::string> out;
  // Only "number: name" lines count, kept in the tool's order.
  std::regex row("^\\d+: (.*)$");
  for (auto& m : rows_matching(text, row)) out.push_back(m[1]);
  return out;
}

// The result has one slot per page that pdfinfo reports, and none when the file is unreadable (-1
// becomes 0). Only rows whose type column is "image" are counted, and rows whose page is out of
// range are ignored.
std::vector<int> images_per_page(const std::string& path) {
  std::string text = run_capture("pdfimages -list " + sh_quote(path) + " 2>/dev/null");
  std::vector<int> out(std::max(0, pdfinfo(path).pages), 0);
  std::regex row("^\\s*(\\d+)\\s+\\d+\\s+image\\b.*$");
  for (auto& m : rows_matching(text, row)) {
    size_t page = std::stoul(m[1]);
    if (page >= 1 && page <= out.size()) ++out[page - 1];
  }
  return out;
}

// Per page, "kind" joined to "name" (for example "/Font/F1") from the page's own /Resources only.
// Resources inherited from the page tree are not followed, and a page with no resource dictionary
// gets an empty list.
std::vector<std::vector<std::string>> resource_names_of(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  std::vector<std::vector<std::string>> out;
  for (auto page : q.getAllPages()) {
    auto& names = out.emplace_back();
    auto resources = page.getKey("/Resources");
    if (!resources.isDictionary()) continue;
    for (auto& kind : resources.getKeys()) {
      auto entries = resources.getKey(kind);
      if (entries.isDictionary())
        for (auto& key : entries.getKeys()) names.push_back(kind + key);
    }
  }
  return out;
}

std::string pdftotext_errors(const std::string& path) {
  // The redirection order sends stderr into the captured output and stdout, where the text goes,
  // to /dev/null, so only warnings and errors are returned.
  return run_capture("pdftotext " + sh_quote(path) + " - 2>&1 >/dev/null");
}

// Renders with both poppler and MuPDF at 18 dpi in grey and keeps only what they write to stderr;
// "" means neither complained.
std::string drawing_errors(const std::string& path) {
  TempDir dir;
  std::string out =
      run_capture("pdftoppm -r 18 -gray " + sh_quote(path) + " " + sh_quote(dir.file("p")) + " 2>&1 >/dev/null") +
      run_capture("mutool draw -q -r 18 -F pgm -o /dev/null " + sh_quote(path) + " 2>&1 >/dev/null");
  // Not about the file: MuPDF built without colour management says so, and names the file it
  // refuses, whose name differs between an input and its pieces.
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    // The end is moved past the newline, so kept lines keep their line breaks.
    end = end == std::string::npos ? out.size() : end + 1;
    std::string line = out.substr(at, end - at);
    if (line.find("ICC support is not available") == std::string::npos && !line.starts_with("error: cannot draw '"))
      kept += line;
    at = end;
  }
  return kept;
}

// Counts every dictionary with /Type /Page among all objects in the file, including any that the
// page tree no longer reaches. This can exceed the page count.
int page_objects_in(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  int n = 0;
  for (auto& o : q.getAllObjects()) {
    if (!o.isDictionary()) continue;
    auto type = o.getKey("/Type");
    if (type.isName() && type.getName() == "/Page") ++n;
  }
  return n;
}

}  // namespace pelvaro::test
