// Pelvaro without its window: start-up's database steps only.
#include <cstdio>

#include "lib/startup.h"

int main() {
  auto st = pelvaro::open_default_database(pelvaro::platform::Env::current());
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "Pelvaro: the database is ready; this build has no window.\n");
  return 0;
}
