// ToUnicode maps: memory and lookup time of a map with one range over the whole code space
// against a short map, and one wide range overridden by many narrow ones.
// Run by hand: cmake --build build --target tounicode_bench && build/tounicode_bench
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "pdf/tounicode.h"

using pelvaro::pdf::ToUnicodeCMap;

static long max_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

static void run(const char* name, const std::string& map, const std::string& codes) {
  long before = max_rss_kb();
  auto t0 = std::chrono::steady_clock::now();
  ToUnicodeCMap m = ToUnicodeCMap::parse(map);
  auto t1 = std::chrono::steady_clock::now();
  size_t units = 0;
  m.each_code(codes, [&](uint32_t, bool, const std::u16string& u) {
    units += u.size();
    return true;
  });
  auto t2 = std::chrono::steady_clock::now();
  long after = max_rss_kb();
  std::printf("%-28s parse %8.3f ms  %zu units %8.3f ms  peak RSS +%ld KiB\n", name,
              std::chrono::duration<double, std::milli>(t1 - t0).count(), units,
              std::chrono::duration<double, std::milli>(t2 - t1).count(), after - before);
}

int main() {
  const std::string head = "begincmap\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  std::string codes;
  for (int i = 0; i < 1000000; ++i) {
    codes += static_cast<char>((i >> 8) & 0xFF);
    codes += static_cast<char>(i & 0xFF);
  }
  run("short map (3 ranges)", head + "3 beginbfrange <0020> <007E> <0020> <00A0> <00FF> <00A0> <1EA0> <1EF9> <1EA0> endbfrange\nendcmap",
      codes);
  run("<0000> <FFFF> one range", head + "1 beginbfrange <0000> <FFFF> <0000> endbfrange\nendcmap", codes);
  // One range over everything, then 100 000 narrow ones that override parts of it.
  std::string narrow = head + "1 beginbfrange <0000> <FFFF> <0000> endbfrange\n";
  char line[64];
  for (int k = 0; k < 100000; ++k) {
    std::snprintf(line, sizeof line, "1 beginbfrange <%04X> <%04X> <0041> endbfrange\n", (2 * k) % 0x10000, (2 * k) % 0x10000);
    narrow += line;
  }
  run("wide + 100000 narrow", narrow + "endcmap", codes);
  std::string codes4;
  for (int i = 0; i < 1000000; ++i) codes4 += std::string(2, '\0') + codes.substr(2 * i, 2);
  run("<00000000> <FFFFFFFF>",
      "begincmap\n1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n"
      "1 beginbfrange <00000000> <FFFFFFFF> <0000> endbfrange\nendcmap",
      codes4);
}
