#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "platform/fs.h"
#include "support/test_support.h"

using namespace pelvaro::platform;
using pelvaro::test::TempDir;

namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Files written and closed, as a batch holds them until it is committed.
std::vector<AtomicFile> written(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<AtomicFile> files;
  for (auto& n : names) {
    auto f = AtomicFile::create(dir.file(n));
    EXPECT_TRUE(f.has_value()) << n;
    EXPECT_TRUE(f->write("new " + n).has_value());
    f->finish_writing();
    files.push_back(std::move(*f));
  }
  return files;
}

}  // namespace

TEST(CommitAll, PutsEveryFileInPlaceWithTheUsualMode) {
  TempDir dir;
  pelvaro::test::write_file(dir.file("b"), "old b");
  mode_t mask = ::umask(022);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(100 + i));  // more files than flushing threads
  names.push_back("b");
  auto files = written(dir, names);
  auto r = commit_all(files);
  ::umask(mask);
  ASSERT_TRUE(r.has_value()) << r.error().error;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names_in(dir.path()), names);  // no temporary file left
  for (auto& n : names) {
    EXPECT_EQ(pelvaro::test::read_file(dir.file(n)), "new " + n);
    struct stat st{};
    ASSERT_EQ(::stat(dir.file(n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << n;
  }
  // Committed files are done with: a second commit and the destructors touch nothing.
  EXPECT_TRUE(commit_all(files).has_value());
  files.clear();
  EXPECT_EQ(names_in(dir.path()), names);
}

// A failure leaves what committing the files one after the other would leave: the files before
// it in place, the files of later names as they were, and no temporary file.
TEST(CommitAll, StopsAtTheFirstFailure) {
  struct Case {
    const char* what;
    void (*spoil)(const TempDir&, std::vector<AtomicFile>&);
  } cases[] = {
      {"the target is a folder",
       [](const TempDir& d, std::vector<AtomicFile>&) { std::filesystem::create_directories(d.file("b/inner")); }},
      {"the temporary file went away",
       [](const TempDir&, std::vector<AtomicFile>& fs) { std::filesystem::remove(fs[1].temp_path()); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    pelvaro::test::write_file(dir.file("c"), "old c");
    auto files = written(dir, {"a", "b", "c"});
    c.spoil(dir, files);
    auto r = commit_all(files);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().index, 1u);
    EXPECT_NE(r.error().error.find("os error"), std::string::npos) << r.error().error;
    EXPECT_EQ(pelvaro::test::read_file(dir.file("a")), "new a");
    EXPECT_EQ(pelvaro::test::read_file(dir.file("c")), "old c");
    for (auto& n : names_in(dir.path())) EXPECT_EQ(n.find("pelvaro"), std::string::npos) << n;
  }
}

TEST(CommitAll, SkipsFilesAlreadyDealtWith) {
  TempDir dir;
  auto files = written(dir, {"a", "b", "c"});
  files[1].discard();
  ASSERT_TRUE(files[2].commit().has_value());  // a closed file is flushed by name
  files.emplace_back();                         // never created
  ASSERT_TRUE(commit_all(files).has_value());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(commit_all(std::span<AtomicFile>()).has_value());
}
