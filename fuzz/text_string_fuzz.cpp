// Document-information text strings as files store them, and the UTF-8 repair every text
// passes through.
#include <cstdlib>

#include "common/utf16.h"
#include "common/utf8.h"
#include "pdf/text_string.h"

using namespace pelvaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text = pdf::decode_pdf_text(raw);
  if (!utf8::valid(text)) std::abort();
  // What the program writes reads back as the same text.
  if (pdf::decode_pdf_text(pdf::encode_pdf_text(text)) != text) std::abort();
  if (!utf8::valid(utf16::be_to_utf8(raw))) std::abort();

  // Repair yields valid text, leaves valid text alone, and agrees with a walk by code points.
  std::string repaired = utf8::repair(raw);
  if (!utf8::valid(repaired) || utf8::repair(repaired) != repaired) std::abort();
  if ((repaired == raw) != utf8::valid(raw)) std::abort();
  std::string walked;
  for (char32_t cp : pdf::utf8_to_codepoints(raw)) utf8::append(walked, cp);
  if (walked != repaired) std::abort();
  return 0;
}
