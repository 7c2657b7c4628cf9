// Commands carried out by the dispatcher itself.
#include "lib/dispatch.h"
#include "lib/text_to_pdf.h"
#include "platform/file_manager.h"
#include "platform/fs.h"

#include <sys/stat.h>

namespace pelvaro {

// Registers text-to-PDF, reading a file's raw bytes and revealing a path in the file manager.
void add_inline_commands(CommandTable& t) {
  t["cmd_text_to_pdf"] = {[](const Args& a, const Context&) {
                            auto text_file = a.path("textFile");
                            auto output = a.path("outputPath");
                            return answer_path_or_error(text_to_pdf(text_file, output));
                          },
                          failure_prefixes("Không thể đọc file văn bản: ", "Lỗi lưu PDF: ")};
  t["cmd_read_file_bytes"] = {[](const Args& a, const Context&) {
                                auto path = a.path("path");
                                auto r = platform::read_file(path);
                                // A read error returned by platform::read_file is answered here;
                                // the failure function below covers only thrown failures.
                                if (!r) return Answer::error("Không thể đọc tệp " + path + ": " + r.error());
                                // The contents go back as a bytes answer, not as JSON text.
                                return Answer::bytes(std::move(*r));
                              },
                              [](const Args& a, const Failure& f) {
                                // Reads `path` again with text(), which accepts a NUL, so the
                                // message names the path as given. If the key is missing, dispatch
                                // falls back to the raw cause.
                                return "Không thể đọc tệp " + a.text("path") + ": " + f.cause;
                              }};
  t["cmd_open_in_explorer"] = {[](const Args& a, const Context&) {
                                 auto path = a.path("path");
                                 // stat both proves the path exists and tells whether it is a
                                 // directory, which reveal_in_file_manager is given.
                                 struct stat st{};
                                 // An empty path is refused before stat runs.
                                 if (path.empty() || ::stat(path.c_str(), &st) != 0)
                                   return Answer::error("Đường dẫn không tồn tại: " + path);
                                 auto r = platform::reveal_in_file_manager(path, S_ISDIR(st.st_mode));
                                 if (!r) return Answer::error(r.error());
                                 // Success answers with JSON null.
                                 return Answer::json_text("null");
                               },
                               [](const Args&, const Failure& f) {
                                 // A path holding NUL names nothing that exists.
                                 return f.refused_path() ? "Đường dẫn không tồn tại: " + f.path : f.cause;
                               }};
}

}  // namespace pelvaro
