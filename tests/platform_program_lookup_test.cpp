// Programs are looked up in absolute folders only, never in the working folder, whatever PATH is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "engine/detect.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;
using V = std::vector<std::string>;

namespace {

const V kSystem{"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};

TEST(ProgramLookup, OnlyAbsoluteFoldersCountAndTheSystemsStandInForNone) {
  struct Case {
    std::optional<std::string> path;
    V want;
  } cases[] = {
      {std::nullopt, kSystem},
      {"", kSystem},
      {":", kSystem},
      {".", kSystem},
      {"bin:./x", kSystem},
      {"/opt/x/bin\xff:/usr/bin", kSystem},  // not valid UTF-8
      {"/a::/b:", {"/a", "/b"}},              // empty entries are not "."
      {".:/a:bin:/b/", {"/a", "/b/"}},
  };
  for (auto& c : cases) EXPECT_EQ(platform::program_search_folders(c.path), c.want) << c.path.value_or("(unset)");
}

// Runs `body` with PATH set to `path` (unset for none), restoring it afterwards.
template <class F>
void with_path(const std::optional<std::string>& path, F body) {
  std::optional<std::string> saved = platform::path_variable();
  if (path) ::setenv("PATH", path->c_str(), 1);
  else ::unsetenv("PATH");
  body();
  if (saved) ::setenv("PATH", saved->c_str(), 1);
  else ::unsetenv("PATH");
}

class WorkingFolderStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_TRUE(::getcwd(buf, sizeof buf));
    old_cwd = buf;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // Stand-ins that would record being run, under the names the program looks up.
    for (std::string name : {"powershell", "pelvaro-stand-in", "tesseract", "soffice"})
      test::write_fake_engine(dir.path(), name, "echo \"$0\" >> '" + dir.file("ran") + "'; echo OK");
  }
  void TearDown() override { (void)!::chdir(old_cwd.c_str()); }
  test::TempDir dir;
  std::string old_cwd;
};

TEST_F(WorkingFolderStandIns, NothingInTheWorkingFolderRunsWhateverPath) {
  const std::optional<std::string> paths[] = {std::nullopt, "", ":", ".", "::.:", "\xff"};
  for (const auto& path : paths) {
    with_path(path, [&] {
      SCOPED_TRACE(path.value_or("(unset)"));
      auto r = platform::run({"pelvaro-stand-in", {}, platform::Stdio::Capture, {}, {}});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), platform::os_error(ENOENT));
      // Microsoft Office's probe runs "powershell" by name.
      EXPECT_FALSE(engine::detect_ms_office(engine::SearchSetup::native()).found);
      auto setup = engine::SearchSetup::native();
      setup.path_env = path;  // the candidate search too, even for a PATH read as it is
      for (const auto& c : engine::build_candidates(std::nullopt, setup.tesseract, setup))
        EXPECT_EQ(c.front(), '/') << c;
    });
  }
  EXPECT_FALSE(test::file_exists(dir.file("ran"))) << test::read_file(dir.file("ran"));
}

TEST_F(WorkingFolderStandIns, CommandRunnerWithoutPathRunsNothingFromTheWorkingFolder) {
  int status = -1;
  auto out = test::run_capture("/usr/bin/env -u PATH '" + std::string(PELVARO_INVOKE) + "' --db '" + dir.file("db") +
                                   "' cmd_get_engine_status '{}'",
                               &status);
  EXPECT_EQ(status, 0) << out;
  auto st = json::parse(out);
  EXPECT_EQ(st["msOfficeAvailable"], false);
  // Tesseract and LibreOffice, when found, come from the system's folders.
  for (const char* key : {"tesseractPath", "libreOfficePath"}) {
    if (st[key].is_string()) {
      EXPECT_EQ(st[key].get<std::string>().front(), '/') << st[key];
    }
  }
  EXPECT_FALSE(test::file_exists(dir.file("ran"))) << test::read_file(dir.file("ran"));
}

}  // namespace
