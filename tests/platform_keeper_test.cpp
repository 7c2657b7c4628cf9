// The keeper between the application and an engine: a process of its own that holds none of the
// application's memory, leads the engine's group, and hands the engine its environment intact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/engine_support.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;

namespace {

// A "Field:  N kB" line of a /proc file, in kB; -1 when missing.
long kb_field(const std::string& file, const std::string& field) {
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// While this process holds a large, touched allocation (a forked copy of it would share every
// page of it, and show them all as its own), the keeper of a running engine stays small.
TEST(Keeper, HoldsNoneOfTheApplicationsMemory) {
  constexpr size_t kBig = size_t{256} << 20;
  std::unique_ptr<char[]> big(new char[kBig]);
  std::memset(big.get(), 0x5a, kBig);

  std::stop_source stop;
  std::expected<platform::RunResult, std::string> result = std::unexpected("not run");
  std::thread runner([&] {
    platform::RunRequest req;
    req.program = "sleep";
    req.args = {"60"};
    req.stop = stop.get_token();
    result = platform::run(req);
  });

  test::ProcessEntry keeper, engine;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end && !engine.pid;) {
    auto all = test::list_processes();
    for (auto& p : all)
      if (p.ppid == ::getpid() && p.state != 'Z') keeper = p;
    for (auto& p : all)
      if (keeper.pid && p.ppid == keeper.pid && p.name == "sleep" && p.state != 'Z') engine = p;
    if (!engine.pid) std::this_thread::sleep_for(10ms);
  }
  const std::string at = "/proc/" + std::to_string(keeper.pid);
  const long rss = kb_field(at + "/status", "VmRSS"), pss = kb_field(at + "/smaps_rollup", "Pss");
  stop.request_stop();
  runner.join();

  ASSERT_NE(engine.pid, 0) << "no engine under a keeper";
  EXPECT_EQ(keeper.name, "pelvaro-keeper");
  EXPECT_EQ(keeper.pgrp, keeper.pid);  // leads the group the engine runs in
  EXPECT_EQ(engine.pgrp, keeper.pid);
  EXPECT_GT(rss, 0);
  EXPECT_LT(rss, 8 * 1024) << "kB resident";
  EXPECT_LT(pss, 4 * 1024) << "kB proportional";
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(big[kBig - 1], 0x5a);
}

// The engine's environment is the application's, with the request's variables over it; the
// keeper's own start leaves no trace in it.
TEST(Keeper, EngineGetsTheApplicationsEnvironmentAndTheRequestsVariables) {
  test::TempDir d;
  ::setenv("PELVARO_KEEPER_A", "from the application", 1);
  ::setenv("PELVARO_KEEPER_B", "kept", 1);
  auto show = test::write_fake_engine(d.path(), "show env",
                                      "printf '%s|%s|%s|%s\\n' \"$PELVARO_KEEPER_A\" \"$PELVARO_KEEPER_B\" "
                                      "\"${PELVARO_KEEPER_C-unset}\" \"$#\"");
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, {}, "from the application|kept|unset|0\n"},
      {{}, {"one", ""}, "from the application|kept|unset|2\n"},
      {{{"PELVARO_KEEPER_A", "from the request"}}, {"x"}, "from the request|kept|unset|1\n"},
      {{{"PELVARO_KEEPER_C", "Tiếng Việt = 1"}}, {}, "from the application|kept|Tiếng Việt = 1|0\n"},
  };
  for (const auto& c : cases) {
    platform::RunRequest req;
    req.program = show;
    req.args = c.args;
    req.env = c.env;
    auto r = platform::run(req);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out, c.want);
  }
  ::unsetenv("PELVARO_KEEPER_A");
  ::unsetenv("PELVARO_KEEPER_B");
}

// Where files in memory may not be made executable (vm.memfd_noexec=2, set per process namespace):
// `command` run in a new one through unshare, its output; none when this machine does not allow
// that, with the reason in `why`.
std::optional<std::string> in_noexec_namespace(const std::string& command, std::string& why) {
  test::TempDir d;
  int status = 0;
  std::string out = test::run_capture(
      "unshare -p -f --mount-proc sh -c 'echo 2 > /proc/sys/vm/memfd_noexec && exec \"$@\"' sh " + command + " 2>" +
          test::sh_quote(d.file("err")),
      &status);
  if (status != 0) why = "exit status " + std::to_string(status) + ": " + out + test::read_file(d.file("err"));
  return status == 0 ? std::optional(out) : std::nullopt;
}

TEST(Keeper, EnginesRunWhereFilesInMemoryMayNotExecute) {
  test::prepare_engine_env();
  std::string why;
  if (in_noexec_namespace("cat /proc/sys/vm/memfd_noexec", why) != "2\n")
    GTEST_SKIP() << "no process namespace with vm.memfd_noexec=2 here (unshare -p -f --mount-proc): " << why;
  const std::string invoke = test::sh_quote(PELVARO_INVOKE) + " --db :memory: ";

  auto status = in_noexec_namespace(invoke + "cmd_get_engine_status '{}'", why);
  ASSERT_TRUE(status) << why;
  json s = json::parse(*status);
  EXPECT_EQ(s["libreOfficeAvailable"], true) << *status;
  EXPECT_EQ(s["officeEngineName"], "LibreOffice Headless") << *status;
  EXPECT_EQ(s["tesseractAvailable"], true) << *status;
  EXPECT_EQ(s["tesseractVersion"].is_string() && s["tesseractVersion"].get<std::string>().starts_with("tesseract "),
            true)
      << *status;

  // Real work there: a conversion with LibreOffice and a recognition with Tesseract.
  test::TempDir d;
  const std::string words = "Quick brown foxes jump";
  auto docx = test::make_office_document(d.path(), "note", "docx", words);
  auto pdf = in_noexec_namespace(
      invoke + "cmd_convert_office_to_pdf " +
          test::sh_quote(json{{"file", docx}, {"outputDir", d.path()}, {"loCustom", nullptr}}.dump()),
      why);
  ASSERT_TRUE(pdf) << why;
  EXPECT_EQ(*pdf, json(d.file("note.pdf")).dump());
  EXPECT_NE(test::pdf_text(d.file("note.pdf")).find(words), std::string::npos);

  auto png = test::render_pages(test::make_text_pdf(d.path(), "page", {words}), 300, d.path(), true).front();
  auto txt = in_noexec_namespace(
      invoke + "cmd_run_ocr " +
          test::sh_quote(json{{"file", png}, {"language", "eng"}, {"format", "txt"}, {"outputBase", d.file("scan")},
                              {"tessCustom", nullptr}}
                             .dump()),
      why);
  ASSERT_TRUE(txt) << why;
  EXPECT_EQ(*txt, json(d.file("scan.txt")).dump());
  EXPECT_NE(test::squash(test::read_file(d.file("scan.txt"))).find(words), std::string::npos);
}

// The keeper that starts engines there is the one beside the program, also for the stand-in
// engine a user may name, which gets its arguments intact.
TEST(Keeper, RunsStartFromTheKeeperBesideTheProgramWhereMemoryFilesMayNotExecute) {
  std::string why;
  if (in_noexec_namespace("cat /proc/sys/vm/memfd_noexec", why) != "2\n")
    GTEST_SKIP() << "no process namespace with vm.memfd_noexec=2 here (unshare -p -f --mount-proc): " << why;
  test::TempDir d;
  auto fake = test::write_fake_engine(
      d.path(), "tesseract",
      "case \"$1\" in --version) echo 'tesseract 5'; exit 0;; --list-langs) printf 'List:\\neng\\n'; exit 0;; esac\n"
      "echo \"$(cat /proc/$PPID/comm) $(readlink /proc/$PPID/exe)\" > \"$2.txt\"");
  test::write_file(d.file("a b.png"), test::png_file(8, 8, 0, 8, std::vector<uint8_t>(64, 0xff)));
  json args{{"file", d.file("a b.png")}, {"language", "eng"}, {"format", "txt"}, {"outputBase", d.file("Tiếng Việt")},
            {"tessCustom", fake}};
  auto answer = in_noexec_namespace(
      test::sh_quote(PELVARO_INVOKE) + " --db :memory: cmd_run_ocr " + test::sh_quote(args.dump()), why);
  ASSERT_TRUE(answer) << why;
  EXPECT_EQ(*answer, json(d.file("Tiếng Việt.txt")).dump());
  const auto beside = std::filesystem::path(PELVARO_INVOKE).parent_path() / "pelvaro-keeper";
  EXPECT_EQ(test::read_file(d.file("Tiếng Việt.txt")),
            "pelvaro-keeper " + std::filesystem::canonical(beside).string() + "\n");
}

}  // namespace
