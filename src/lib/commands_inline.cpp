// Commands carried out by the dispatcher itself.
#include "lib/dispatch.h"
#include "lib/text_to_pdf.h"
#include "platform/file_manager.h"
#include "platform/fs.h"

#include <sys/stat.h>

namespace pelvaro {

void add_inline_commands(CommandTable& t) {
  t["cmd_text_to_pdf"] = [](const Args& a, const Context&) {
    auto text_file = a.text("textFile");
    auto output = a.text("outputPath");
    return answer_path_or_error(text_to_pdf(text_file, output));
  };
  t["cmd_read_file_bytes"] = [](const Args& a, const Context&) {
    auto path = a.text("path");
    auto r = platform::read_file(path);
    if (!r) return Answer::error("Không thể đọc tệp " + path + ": " + r.error());
    return Answer::bytes(std::move(*r));
  };
  t["cmd_open_in_explorer"] = [](const Args& a, const Context&) {
    auto path = a.text("path");
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return Answer::error("Đường dẫn không tồn tại: " + path);
    auto r = platform::reveal_in_file_manager(path, S_ISDIR(st.st_mode));
    if (!r) return Answer::error(r.error());
    return Answer::json_text("null");
  };
}

}  // namespace pelvaro
