/*
 * Assembles page trees as lists of object texts, numbered from 1 in list order, and writes them
 * with write_pdf. document() fixes the first three objects; node_and_three_pages() fills objects 4
 * to 10, and each writer varies only the Kids arrays or which object the catalog names.
 * page_object and text_stream are also the pieces tests use for trees of their own.
 */
#include "support/pagetree_fixtures.h"

#include "support/pdf_fixtures.h"
#include "support/stamp_fixtures.h"

namespace pelvaro::test {

namespace {

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Objects 1 (catalog naming `pages`), 2 (`root`), 3 (font), then `rest`.
std::vector<std::string> document(int pages, const std::string& root, const std::vector<std::string>& rest) {
  // The font must be object 3, because page_object hard-codes F1 as "3 0 R".
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages " + ref(pages) + " >>", root, font_object()};
  objects.insert(objects.end(), rest.begin(), rest.end());
  return objects;
}

// Objects 4 to 10 of the three-page documents: the node (4) of pages 1 (5) and 2 (6), page 3 (7)
// below the root, and their contents (8 to 10).
std::vector<std::string> node_and_three_pages(const std::string& node_kids) {
  // The node's Count stays 2 whatever `node_kids` lists, so the loop and the duplicate reference
  // change only the Kids arrays. Pages 5 and 6 hang below node 4, page 7 below root 2, and they
  // draw "Page 1" to "Page 3" from objects 8 to 10.
  return {"<< /Type /Pages /Parent 2 0 R /Kids [" + node_kids + "] /Count 2 >>",
          page_object(4, 8), page_object(4, 9), page_object(2, 10),
          text_stream(1), text_stream(2), text_stream(3)};
}

}  // namespace

std::string font_object() {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
}

std::string page_object(int parent, int contents) {
  return "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
         " /Contents " + ref(contents) + " >>";
}

std::string text_stream(int n) { return stream_obj("BT /F1 24 Tf 72 692 Td (Page " + std::to_string(n) + ") Tj ET"); }

void write_looping_tree(const std::string& path) {
  // The node's Kids holds node 4 itself and root 2 besides pages 5 and 6, so a reader that follows
  // every reference never ends.
  write_pdf(path, document(2, "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 3 >>",
                           node_and_three_pages("5 0 R 4 0 R 6 0 R 2 0 R")));
}

void write_shared_node_tree(const std::string& path) {
  // Node 4 appears twice in the root's Kids, while Count stays 3.
  write_pdf(path, document(2, "<< /Type /Pages /Kids [4 0 R 7 0 R 4 0 R] /Count 3 >>", node_and_three_pages("5 0 R 6 0 R")));
}

void write_pageless_catalog(const std::string& path, Pageless kind) {
  // 2 is a sound root of pages 4 and 5 that the catalog does not name; 8 is what it names.
  std::string named;
  // The objects are 1 catalog, 2 root, 3 font, 4 and 5 pages, 6 and 7 contents, 8 `named`. In
  // no_readable_kid, 20 does not exist, 6 is a content stream and [4 0 R] is an array, so no entry
  // is a dictionary.
  switch (kind) {
    case Pageless::missing_object: named = "null"; break;
    case Pageless::stream: named = stream_obj("<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"); break;
    case Pageless::not_a_tree: named = "<< /Type /Pages /Count 2 >>"; break;
    case Pageless::no_readable_kid: named = "<< /Type /Pages /Kids [20 0 R 6 0 R [4 0 R]] /Count 2 >>"; break;
  }
  // Object 20 lies beyond the eight objects written, so the catalog's Pages reference dangles.
  int pages = kind == Pageless::missing_object ? 20 : 8;
  write_pdf(path, document(pages, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
                           {page_object(2, 6), page_object(2, 7), text_stream(1), text_stream(2), named}));
  // Without the cross-reference table a reader has to rebuild the object list by scanning, which
  // is where the unreached tree at 2 can be found.
  strip_xref(path);
}

void write_stale_root(const std::string& path, StaleRoot kind) {
  // Object 5 is page 1 and object 4 is the node of pages 1 and 2, while root 2 is left unnamed.
  write_pdf(path, document(kind == StaleRoot::page ? 5 : 4, "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 3 >>",
                           node_and_three_pages("5 0 R 6 0 R")));
}

void write_tree_with_non_pages(const std::string& path) {
  // Object 8 is a stream whose content merely reads like a page dictionary, and 9 is an array; the
  // root's Count counts only the two real pages.
  write_pdf(path, document(2, "<< /Type /Pages /Kids [4 0 R 8 0 R 9 0 R 5 0 R] /Count 2 >>",
                           {page_object(2, 6), page_object(2, 7), text_stream(1), text_stream(2),
                            stream_obj("<< /Type /Page >>"), "[4 0 R]"}));
}

}  // namespace pelvaro::test
