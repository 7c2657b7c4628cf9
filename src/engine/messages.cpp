/*
 * Builds the user-facing error texts by joining fixed Vietnamese phrases with the cause, path or
 * download address given. It also case-maps UTF-8 text code point by code point through the C
 * library's wide-character functions, under a C.UTF-8 locale created once.
 */
#include "engine/messages.h"

#include <locale.h>
#include <wctype.h>

#include "common/utf8.h"

namespace pelvaro::engine {

std::string file_missing_text(const std::string& file) { return "Tệp không tồn tại: " + file; }

std::string libreoffice_start_failed_text(const std::string& cause) { return "Lỗi thực thi LibreOffice: " + cause; }

std::string no_office_engine_text() {
  return std::string(
             "Chưa phát hiện Microsoft Office hoặc LibreOffice trên máy tính để thực hiện chuyển đổi Office sang "
             "PDF.\n\nVui lòng đảm bảo máy tính đã cài Microsoft Word/Excel/PowerPoint hoặc cài đặt LibreOffice "
             "(miễn phí) từ: ") +
         kLibreOfficeDownloadUrl;
}

// For exit code 3 and no folder error the text ends in "(mã thoát 3)."; a folder error, when
// present, is appended after either wording.
std::string libreoffice_failed_text(int exit_code, const std::string& output_dir,
                                    const std::optional<std::string>& folder_error) {
  // LibreOffice exits with 0 also when it wrote nothing (a PDF it cannot import into that format).
  std::string text = exit_code == 0
                         ? std::string("Chuyển đổi bằng LibreOffice thất bại (LibreOffice không tạo ra tệp nào).")
                         : "Chuyển đổi bằng LibreOffice thất bại (mã thoát " + std::to_string(exit_code) + ").";
  if (folder_error) text += " Không thể ghi vào thư mục " + output_dir + ": " + *folder_error;
  return text;
}

std::string libreoffice_folder_failed_text(const std::string& output_dir, const std::string& cause) {
  return "Chuyển đổi bằng LibreOffice thất bại. Không thể ghi vào thư mục " + output_dir + ": " + cause;
}

std::string pdf_load_failed_text(const std::string& cause) { return "Lỗi tải PDF: " + cause; }

std::string pdf_to_office_text(const std::string& format) {
  return "Chuyển đổi PDF sang " + upper_utf8(format) +
         " yêu cầu công cụ LibreOffice headless.\n\nVui lòng cài đặt LibreOffice (miễn phí, mã nguồn mở) từ " +
         kLibreOfficeDownloadUrl + " \nđể thực hiện chuyển đổi định dạng này.";
}

std::string tesseract_missing_text() {
  return std::string(
             "Chưa phát hiện công cụ OCR Tesseract trên máy tính.\n\nĐể sử dụng tính năng nhận dạng ký tự (OCR) "
             "offline, vui lòng tải và cài đặt Tesseract Windows từ:\n") +
         kTesseractWindowsUrl +
         " \n(Lưu ý tích chọn 'Additional language data (download)' -> 'Vietnamese' khi cài đặt).";
}

std::string vietnamese_data_missing_text() {
  return std::string(
             "Engine Tesseract đã cài đặt nhưng chưa có bộ dữ liệu ngôn ngữ Tiếng Việt ('vie.traineddata').\n\n"
             "Vui lòng tải 'vie.traineddata' từ ") +
         kTesseractLangDataUrl + " và sao chép vào thư mục tessdata của Tesseract.";
}

std::string tesseract_start_failed_text(const std::string& cause) { return "Lỗi thực thi Tesseract: " + cause; }
std::string ocr_exit_code_text() { return "Quá trình nhận dạng OCR kết thúc với mã lỗi."; }
std::string ocr_output_missing_text() { return "Không tìm thấy tệp kết quả OCR đầu ra"; }

namespace {

// Applies f to each character: an ASCII text is mapped byte by byte on a copy. Any other text is
// decoded with utf8::next, each code point mapped and re-encoded with utf8::append, stepping by
// the decoded sequence's length.
template <typename F>
std::string map_case(const std::string& s, F f) {
  // ASCII-only texts (the usual case) need no locale.
  bool ascii = true;
  // One byte at or above 0x80 anywhere clears the flag and sends the whole text down the decoding
  // path.
  for (char c : s) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out = s;
    for (auto& c : out) c = static_cast<char>(f(static_cast<wint_t>(static_cast<unsigned char>(c))));
    return out;
  }
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto step = utf8::next(s, i);
    utf8::append(out, static_cast<char32_t>(f(static_cast<wint_t>(step.cp))));
    i += step.length;
  }
  return out;
}

// towupper_l/towlower_l follow the C library's Unicode tables under a UTF-8 locale.
locale_t utf8_locale() {
  // Created on the first call and kept for the life of the process; newlocale gives a null locale
  // when C.UTF-8 is unavailable, which both callers test.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return loc;
}

}  // namespace

std::string upper_utf8(const std::string& s) {
  locale_t loc = utf8_locale();
  // Without the locale only ASCII code points go through towupper under the current C locale;
  // every other code point passes through, so "đ" stays as it is.
  return map_case(s, [loc](wint_t c) { return loc ? towupper_l(c, loc) : (c < 0x80 ? towupper(c) : c); });
}

std::string lower_utf8(const std::string& s) {
  locale_t loc = utf8_locale();
  return map_case(s, [loc](wint_t c) { return loc ? towlower_l(c, loc) : (c < 0x80 ? towlower(c) : c); });
}

}  // namespace pelvaro::engine
