#pragma once
// What the harnesses share: a private scratch folder for the files an input becomes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pelvaro::fuzz {

// A folder of this process, emptied at exit.
const std::string& scratch();
std::string scratch_file(const std::string& name);
void write_file(const std::string& path, std::string_view data);
// Removes every file written since the last call (outputs of the previous input).
void clear_scratch();

// Whether qpdf loads the file and reads it whole (its pages, every object, every stream decoded
// as far as qpdf decodes), or the reason it cannot.
bool reads_whole(const std::string& path, std::string* why = nullptr);
// Aborts unless a PDF the program wrote reads whole: a written file that does not reopen is a
// fault, even when the command answered success.
void check_written_pdf(const std::string& path);

// A little reader over the input's bytes, for harnesses that take several values from one input.
struct Bytes {
  std::string_view data;
  uint8_t byte() {
    if (data.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(data[0]);
    data.remove_prefix(1);
    return b;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  std::string_view rest() { return std::exchange(data, {}); }
};

}  // namespace pelvaro::fuzz
