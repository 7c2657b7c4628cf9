// Document-information text strings as files store them.
#include <cstdlib>

#include "pdf/text_string.h"

using namespace pelvaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text = pdf::decode_pdf_text(raw);
  if (!pdf::is_valid_utf8(text)) std::abort();
  // What the program writes reads back as the same text.
  if (pdf::decode_pdf_text(pdf::encode_pdf_text(text)) != text) std::abort();
  if (!pdf::is_valid_utf8(pdf::sanitize_utf8(raw))) std::abort();
  if (!pdf::is_valid_utf8(pdf::utf16be_to_utf8(raw))) std::abort();
  (void)pdf::utf8_to_codepoints(raw);
  return 0;
}
