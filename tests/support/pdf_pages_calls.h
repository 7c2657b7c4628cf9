#pragma once
// Calls of the page-operation commands as the page makes them, for the pdf_pages suites.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pdf_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {

// The success body as JSON; a failed call fails the test with the error text.
inline json ok(const Answer& a) {
  EXPECT_TRUE(a.ok()) << a.body;
  if (!a.ok()) return json();
  return json::parse(a.body);
}

// The error text; a successful call fails the test.
inline std::string err(const Answer& a) {
  EXPECT_FALSE(a.ok()) << a.body;
  return a.ok() ? std::string() : a.body;
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(dir)) return names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// "Page 1", "Page 2", ... for the given page numbers.
inline std::vector<std::string> page_labels(const std::vector<int>& numbers) {
  std::vector<std::string> out;
  for (int n : numbers) out.push_back("Page " + std::to_string(n));
  return out;
}

inline std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

}  // namespace pelvaro::test
