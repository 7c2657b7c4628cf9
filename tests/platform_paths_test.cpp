/*
 * Checks the platform's path helpers one function at a time: joining Windows paths, choosing the
 * database file and data folder from environment values, splitting a path into parent and name,
 * building Explorer arguments and file URIs, writing files atomically, and creating nested
 * folders. Each test stands alone; the file-system tests work inside a fresh temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_manager.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "support/test_support.h"

using namespace pelvaro::platform;

// A separator is added only when the left side does not already end in one, and a forward slash
// counts as one too; an empty left side gives the right side unchanged.
TEST(WindowsJoin, InsertsOneSeparatorOnlyWhenNeeded) {
  struct Case { const char* left; const char* right; const char* want; } cases[] = {
      {"C:\\Users\\An\\AppData\\Local", "Pelvaro", "C:\\Users\\An\\AppData\\Local\\Pelvaro"},
      {"C:\\Users\\An\\AppData\\Local\\", "Pelvaro", "C:\\Users\\An\\AppData\\Local\\Pelvaro"},
      {"C:/x/", "Pelvaro", "C:/x/Pelvaro"},
      {"", "Pelvaro", "Pelvaro"},
  };
  for (auto& c : cases) EXPECT_EQ(join_windows(c.left, c.right), c.want) << c.left;
  EXPECT_EQ(join_windows(join_windows("C:\\L\\", "Pelvaro"), "data.db"), "C:\\L\\Pelvaro\\data.db");
}

// The three optional values are read in order lad, xdg, home. An empty lad is still used, which
// gives a relative path, while an empty xdg falls through to home. A trailing slash is not
// doubled, and with nothing set the result is a bare file name whose folder is "".
TEST(DatabasePath, FollowsTheDataFolderRules) {
  struct Case {
    std::optional<std::string> lad, xdg, home;
    const char* db;
    const char* folder;
  } cases[] = {
      {"/data/local", "/x", "/home/u", "/data/local/Pelvaro/data.db", "/data/local/Pelvaro"},
      {"/data/local/", std::nullopt, std::nullopt, "/data/local/Pelvaro/data.db", "/data/local/Pelvaro"},
      {"", "/x", "/home/u", "Pelvaro/data.db", "Pelvaro"},  // set but empty: under the working folder
      {std::nullopt, "/xdg", "/home/u", "/xdg/Pelvaro/data.db", "/xdg/Pelvaro"},
      {std::nullopt, "", "/home/u", "/home/u/.local/share/Pelvaro/data.db", "/home/u/.local/share/Pelvaro"},
      {std::nullopt, std::nullopt, std::nullopt, "pelvaro_zae.db", ""},
  };
  for (auto& c : cases) {
    Env env{c.lad, c.xdg, c.home};
    EXPECT_EQ(database_path(env), c.db);
    EXPECT_EQ(data_folder(env), c.folder);
    // The folder must equal the database path's parent in every case, including "" for the bare
    // file name.
    EXPECT_EQ(parent_of(database_path(env)), c.folder);
  }
}

TEST(PathParts, ParentAndName) {
  EXPECT_EQ(parent_of("/a/b/c.pdf"), "/a/b");
  EXPECT_EQ(parent_of("c.pdf"), "");
  EXPECT_EQ(parent_of("/c.pdf"), "/");
  // A doubled separator counts as one, so the parent is "a" rather than "a/".
  EXPECT_EQ(parent_of("a//b"), "a");
  EXPECT_EQ(file_name_of("/a/b/c.pdf"), "c.pdf");
  EXPECT_EQ(file_name_of("c.pdf"), "c.pdf");
}

// With true the folder is passed alone; with false "/select," and the path go as two separate
// arguments, so the path needs no extra quoting.
TEST(ExplorerArguments, FolderAloneOrSelectThenFile) {
  EXPECT_EQ(explorer_arguments("C:\\My Files", true), std::vector<std::string>({"C:\\My Files"}));
  EXPECT_EQ(explorer_arguments("C:\\My Files\\a b.pdf", false),
            std::vector<std::string>({"/select,", "C:\\My Files\\a b.pdf"}));
}

TEST(FileUri, PercentEncodesEverythingButUnreservedAndSlash) {
  // Worked example: the space becomes %20, the comma %2C, and "ả" becomes its three UTF-8 bytes,
  // %E1%BA%A3.
  EXPECT_EQ(file_uri("/tmp/a b,c/ả.pdf"), "file:///tmp/a%20b%2Cc/%E1%BA%A3.pdf");
}

TEST(AtomicFile, FailureLeavesTheTargetUntouchedAndLeavesNoTemporaryFile) {
  pelvaro::test::TempDir dir;
  std::string target = dir.file("out.pdf");
  pelvaro::test::write_file(target, "old");
  {
    auto f = AtomicFile::create(target);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write("half"));
    // dropped without commit
  }
  EXPECT_EQ(pelvaro::test::read_file(target), "old");
  // The -A flag also lists dot files, so a hidden temporary file left behind would show up here.
  EXPECT_EQ(pelvaro::test::run_capture("ls -A " + dir.path()), "out.pdf\n");

  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(pelvaro::test::read_file(target), "new");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and then restored at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022, for example, the file must end up 0644, the same mode a plain create
  // would give it.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(pelvaro::test::run_capture("ls -A " + dir.path()), "out.pdf\n");
}

TEST(AtomicFile, MissingFolderIsTheSystemsError) {
  auto r = write_file_atomic("/nonexistent-dir-pelvaro/x.pdf", "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
}

TEST(CreateDirs, MakesAncestorsAndRefusesAFileInTheWay) {
  pelvaro::test::TempDir dir;
  EXPECT_TRUE(create_dirs(dir.file("a/b/c")));
  EXPECT_TRUE(is_directory(dir.file("a/b/c")));
  // A folder that already exists still counts as success.
  EXPECT_TRUE(create_dirs(dir.file("a/b/c")));
  pelvaro::test::write_file(dir.file("f"), "");
  EXPECT_FALSE(create_dirs(dir.file("f/g")));
}
