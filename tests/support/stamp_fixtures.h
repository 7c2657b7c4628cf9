#pragma once
// Small PDF files written from object texts, so a test controls every byte of the structure
// (inherited attributes, shared arrays, direct trailer entries, dangling references).
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pelvaro::test {

// The body of a stream object: its dictionary (with `extra` entries and the right Length) and data.
std::string stream_obj(const std::string& data, const std::string& extra = "");

// A complete file: object i + 1 is objects[i], a classic cross-reference table, and a trailer
// with Size, Root 1 0 R and `trailer_extra`.
std::string pdf_text(const std::vector<std::string>& objects, const std::string& trailer_extra = "");
void write_pdf(const std::string& path, const std::vector<std::string>& objects, const std::string& trailer_extra = "");

// One page per content text, each with MediaBox [0 0 612 792] and the font F1 (Helvetica,
// WinAnsiEncoding) in its own resources.
void write_simple_pdf(const std::string& path, const std::vector<std::string>& contents);

// Loads a file for inspection (warnings silenced).
std::unique_ptr<QPDF> open_pdf(const std::string& path);
// A stream's decoded bytes.
std::string stream_data(QPDFObjectHandle stream);
// The bytes of each stream a page's Contents names, in order.
std::vector<std::string> content_streams(QPDFObjectHandle page);

// Runs a tool and answers its standard output ("2>/dev/null" added).
std::string tool_output(const std::string& command_line);

}  // namespace pelvaro::test
