// Start-up of the real program: database failures stop it before any window; the context thread;
// temporary outputs removed when the process ends mid-command.
#include <gtest/gtest.h>

#include <pthread.h>

#include "platform/fs.h"
#include "shell/app_context.h"
#include "support/test_support.h"

// This is the program's own asset table. The context built below must point at this very table,
// not at a copy.
const pelvaro::shell::AssetTable& pelvaro_app_assets();

using pelvaro::test::run_capture;
using pelvaro::test::TempDir;

TEST(Startup, UnopenableDatabaseStopsBeforeAnyWindow) {
  TempDir dir;
  // A file where the data folder should be: the folder cannot be made, the open fails.
  pelvaro::test::write_file(dir.file("blocker"), "x");
  // The test runs once with no display variable and once with DISPLAY set. The database failure
  // comes first in both runs, so having a display changes nothing.
  for (const char* display : {"", "DISPLAY=:424242 "}) {
    int status = 0;
    std::string out = run_capture(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + display + "LOCALAPPDATA=" +
                                      dir.file("blocker") + " " PELVARO_APP " 2>&1",
                                  &status);
    EXPECT_NE(status, 0) << out;
    // The message must start the output, name the full data.db path under the blocking file, and
    // be the only line, since its one newline is the last character.
    EXPECT_EQ(out.rfind("Failed to initialize database: ", 0), 0u) << out;
    EXPECT_NE(out.find(dir.file("blocker") + "/Pelvaro/data.db"), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  }
}

TEST(Startup, NoDisplayIsAShellFailureAfterTheDatabase) {
  TempDir dir;
  int status = 0;
  std::string out = run_capture("env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA=" + dir.path() + " " PELVARO_APP " 2>&1",
                                &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_EQ(out.rfind("Failed to run the application: ", 0), 0u) << out;
  // A usable data folder lets the database be created first, so data.db exists even though the run
  // then fails for lack of a display.
  EXPECT_TRUE(pelvaro::test::file_exists(dir.file("Pelvaro/data.db")));
}

TEST(Startup, ContextIsBuiltOnItsOwnThreadWithTheFixedData) {
  auto ctx = pelvaro::shell::build_app_context_on_thread(pelvaro_app_assets());
  // On failure the result holds an error text, which is printed to explain the failed assertion.
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->identity.product_name, "Pelvaro");
  EXPECT_EQ(ctx->identity.bundle_identifier, "com.pelvaro.zae");
  EXPECT_EQ(ctx->window.label, "main");
  EXPECT_EQ(ctx->window.title, "Pelvaro - Gộp, Chỉnh sửa & Chuyển đổi PDF");
  EXPECT_EQ(ctx->window.width, 1150);
  EXPECT_EQ(ctx->window.height, 780);
  EXPECT_EQ(ctx->window.min_width, 950);
  EXPECT_EQ(ctx->window.min_height, 650);
  EXPECT_TRUE(ctx->window.center);
  EXPECT_FALSE(ctx->window.skip_taskbar);
  // The table is compared by address: the context holds a pointer to the asset table itself.
  EXPECT_EQ(ctx->assets, &pelvaro_app_assets());
  EXPECT_TRUE(ctx->icon);
}

TEST(Shutdown, PendingTemporaryOutputsAreRemoved) {
  TempDir dir;
  auto f = pelvaro::platform::AtomicFile::create(dir.file("out.pdf"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("partial"));
  std::string temp = f->temp_path();
  auto done = pelvaro::platform::AtomicFile::create(dir.file("done.pdf"));
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->write("whole"));
  ASSERT_TRUE(done->commit());
  ASSERT_TRUE(pelvaro::test::file_exists(temp));

  // At this point out.pdf has data written but is not committed, while done.pdf is committed. Only
  // the first still has a temporary file for the sweep to remove.
  pelvaro::platform::remove_pending_temp_files();
  EXPECT_FALSE(pelvaro::test::file_exists(temp));
  // After the sweep, the uncommitted file can no longer be committed and its final name never
  // appears, while the committed file keeps its contents.
  EXPECT_FALSE(f->commit());
  EXPECT_FALSE(pelvaro::test::file_exists(dir.file("out.pdf")));
  EXPECT_EQ(pelvaro::test::read_file(dir.file("done.pdf")), "whole");
  // Nothing new is started once the process is ending.
  EXPECT_FALSE(pelvaro::platform::AtomicFile::create(dir.file("late.pdf")));
}
