#pragma once
// Page trees as damaged files and odd producers write them. Each page shows the line "Page {n}",
// n being its place in the tree as a viewer reads it (each page once, the loop cut).
#include <string>
#include <vector>

namespace pelvaro::test {

// Three pages. The node holding pages 1 and 2 lists itself between them and the root after them;
// page 3 follows that node in the root.
void write_looping_tree(const std::string& path);

// Three pages: the root lists the node of pages 1 and 2, then page 3, then the same node again.
void write_shared_node_tree(const std::string& path);

// A damaged file (no cross-reference table) whose catalog leads to no page tree, though the file
// holds a well-formed tree of two pages that nothing reaches.
enum class Pageless {
  missing_object,  // the catalog's Pages names an object the file does not hold
  stream,          // ... a stream
  not_a_tree,      // ... a dictionary that is neither a node nor a page
  no_readable_kid, // ... a node whose entries are all missing objects or no dictionaries
};
void write_pageless_catalog(const std::string& path, Pageless kind);

// Three pages (a node of pages 1 and 2, then page 3) with the catalog's Pages naming page 1 or
// the node instead of the root, as qpdf repoints while it reads the pages.
enum class StaleRoot { page, inner_node };
void write_stale_root(const std::string& path, StaleRoot kind);

// Two pages, with a stream and an array listed in the root's Kids between them.
void write_tree_with_non_pages(const std::string& path);

// Pieces for trees of a test's own (written with `write_pdf`): the font each page names F1, to be
// object 3; a page below `parent` drawing `contents`; the content that draws "Page {n}".
std::string font_object();
std::string page_object(int parent, int contents);
std::string text_stream(int n);  // draws "Page {n}"

}  // namespace pelvaro::test
