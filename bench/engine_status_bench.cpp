// How long the engine status takes next to the child processes it has to run.
// Build: cmake --build build --target engine_status_bench; run: build/engine_status_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/detect.h"
#include "lib/dispatch.h"
#include "platform/process.h"

using namespace pelvaro;
using clock_type = std::chrono::steady_clock;

static double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  auto st = engine::engine_status(std::nullopt, std::nullopt, engine::SearchSetup::native());
  if (!st.libre_office_available || !st.tesseract_available) {
    std::fprintf(stderr, "LibreOffice and Tesseract must be installed\n");
    return 1;
  }
  double status_ms = 0, children_ms = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t = clock_type::now();
    auto a = invoke("cmd_get_engine_status", Payload::of(json::object()), Context{});
    status_ms += ms_since(t);
    if (!a.ok()) return 1;

    // The same child processes, run directly.
    t = clock_type::now();
    auto run = [](const std::string& p, std::vector<std::string> args) {
      (void)platform::run({p, std::move(args), platform::Stdio::Capture, std::chrono::seconds(30), {}});
    };
    run(*st.libre_office_path, {"--version"});
    run("powershell", {"-Command", "exit"});  // absent here: a failed start, as in the probe
    run(*st.tesseract_path, {"--version"});
    run(*st.tesseract_path, {"--list-langs"});
    children_ms += ms_since(t);
  }
  std::printf("cmd_get_engine_status: %.1f ms per call\n", status_ms / rounds);
  std::printf("its child processes alone: %.1f ms\n", children_ms / rounds);
  std::printf("overhead: %.1f ms\n", (status_ms - children_ms) / rounds);
  return 0;
}
