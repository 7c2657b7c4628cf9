#pragma once
// Loading for the page operations: a document read through positioned reads with a window of its
// own, so the parser's many seeks cost no system call and no refilled stdio buffer.
#include <expected>
#include <memory>
#include <string>

#include <qpdf/InputSource.hh>

#include "pdf/document.h"

namespace pelvaro::pdf {

// As `load`, with the same error descriptions.
std::expected<Doc, std::string> load_for_pages(const std::string& path);

// The same in two steps, so that one opened file can be loaded again: a document holds every
// object it has read until it is dropped, and a fresh load from the same source starts small.
std::expected<std::shared_ptr<InputSource>, std::string> open_for_pages(const std::string& path);
std::expected<Doc, std::string> load_from(const std::shared_ptr<InputSource>& source);

// Marks the calling thread as one that only writes copies made from such documents (a thread of
// its own for the rest of its life): it reads their stream data at a position of its own, so
// another thread may go on parsing the document meanwhile.
void read_copies_on_this_thread();

}  // namespace pelvaro::pdf
