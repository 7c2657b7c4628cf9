// Engine detection and the status record, with fake engines written into temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/detect.h"
#include "engine/util.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;
using engine::SearchSetup;

namespace {

// A machine with nothing installed but what the test puts in `install`/`path`.
SearchSetup empty_machine() {
  // Clearing path_env leaves no PATH candidates, and the powershell name is not expected to
  // resolve to any program, so only what a test adds to install paths, PATH or word_paths can be
  // found.
  SearchSetup s;
  s.path_env.reset();
  s.powershell = "pelvaro-no-powershell-here";
  return s;
}

// Writes a shell script that answers --version by printing version_output with printf and exiting
// with code, and exits 0 for any other call; the text sits inside single quotes, so a "\\n" in the
// C++ source reaches printf as an escape and becomes a newline.
std::string fake_version(const test::TempDir& d, const std::string& name, const std::string& version_output,
                         int code = 0) {
  return test::write_fake_engine(d.path(), name,
                                 "[ \"$1\" = --version ] && { printf '" + version_output + "'; exit " +
                                     std::to_string(code) + "; }\nexit 0");
}

// Candidates come in a fixed order: a non-blank custom path, then every install path whether or
// not it exists, then each PATH name in each PATH folder.
TEST(Detect, CandidateListOrder) {
  test::TempDir d;
  std::string bin = d.file("bin");
  std::filesystem::create_directory(bin);
  // Only soffice exists in bin, so the "libreoffice" name finds nothing there.
  fake_version(d, "bin/soffice", "x");
  auto s = empty_machine();
  // First the install paths, then the program names looked up in PATH.
  s.libreoffice = {{"/opt/a/soffice", "/opt/b/soffice"}, {"soffice", "libreoffice"}};
  // /nonexistent and the absent libreoffice name add nothing, while bin and bin/ each give
  // bin/soffice, so a folder listed twice yields the same candidate twice and the trailing slash
  // is not doubled.
  s.path_env = "/nonexistent:" + bin + ":" + bin + "/";
  using V = std::vector<std::string>;
  struct Case {
    std::optional<std::string> custom;
    V want;
  } cases[] = {
      {std::nullopt, V{"/opt/a/soffice", "/opt/b/soffice", bin + "/soffice", bin + "/soffice"}},
      {"   ", V{"/opt/a/soffice", "/opt/b/soffice", bin + "/soffice", bin + "/soffice"}},
      {" /my/soffice ", V{" /my/soffice ", "/opt/a/soffice", "/opt/b/soffice", bin + "/soffice", bin + "/soffice"}},
  };
  // A custom path of blanks only is dropped, but " /my/soffice " is put first exactly as written,
  // blanks included.
  for (auto& c : cases) EXPECT_EQ(engine::build_candidates(c.custom, s.libreoffice, s), c.want);

  s.path_env.reset();  // PATH not set: no PATH candidates
  EXPECT_EQ(engine::build_candidates(std::nullopt, s.libreoffice, s), (V{"/opt/a/soffice", "/opt/b/soffice"}));
}

TEST(Detect, NativeSetupReadsPathNow) {
  // The original PATH is saved so that the test can restore it before its last check.
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/a:/b", 1);
  EXPECT_EQ(SearchSetup::native().path_env, "/a:/b");
  ::setenv("PATH", "/a:/\xFF", 1);  // not valid text
  EXPECT_EQ(SearchSetup::native().path_env, std::nullopt);
  ::unsetenv("PATH");
  EXPECT_EQ(SearchSetup::native().path_env, std::nullopt);
  ::setenv("PATH", saved.c_str(), 1);
  // On this platform the first LibreOffice install path is /usr/bin/soffice.
  EXPECT_EQ(SearchSetup::native().libreoffice.install_paths.front(), "/usr/bin/soffice");
}

TEST(Detect, PathSplittingRules) {
  using V = std::vector<std::string>;
  // Under the Windows rule ';' separates entries, double quotes keep a ';' inside one entry and
  // are removed, empty entries are dropped and a trailing blank stays.
  EXPECT_EQ(engine::split_path_env(R"(C:\a;"C:\b;c";;D:\ )", engine::PathRule::Windows),
            (V{R"(C:\a)", R"(C:\b;c)", R"(D:\ )"}));
  // Under the Posix rule ':' separates entries and empty ones, including the trailing one, are
  // dropped.
  EXPECT_EQ(engine::split_path_env("/usr/bin::/bin:", engine::PathRule::Posix), (V{"/usr/bin", "/bin"}));
}

// A custom path that is not accepted falls back to the install path: blanks only, a name whose
// added blank makes it a different, missing file, a version query that exits non-zero, and a
// folder.
TEST(Detect, UserPathEdgeCases) {
  test::TempDir d;
  auto install = fake_version(d, "installed", "LibreOffice 1.0");
  auto failing = fake_version(d, "failing", "LibreOffice 2.0", 1);
  auto custom = fake_version(d, "custom", "LibreOffice 3.0");
  auto s = empty_machine();
  // The install path is the only candidate apart from the custom one.
  s.libreoffice = {{install}, {}};
  struct Case {
    const char* what;
    std::optional<std::string> custom;
    std::string path;
  } cases[] = {
      {"blanks only", "  \t ", install},
      {"trailing blank tried as written", custom + " ", install},
      {"leading blank tried as written", " " + custom, install},
      {"version query exits 1", failing, install},
      {"a folder", d.path(), install},
      {"accepted", custom, custom},
  };
  for (auto& c : cases) {
    // The custom path is the first argument and is tried before the setup's own candidates.
    auto lo = engine::detect_libreoffice(c.custom, s);
    EXPECT_TRUE(lo.found) << c.what;
    EXPECT_EQ(lo.path, c.path) << c.what;
  }
}

// A folder listed twice in PATH still finds the program once, and with PATH unset and no install
// paths nothing is found.
TEST(Detect, PathFolderListedTwiceAndUnsetPath) {
  test::TempDir d;
  std::string bin = d.file("bin");
  std::filesystem::create_directory(bin);
  fake_version(d, "bin/tesseract", "tesseract 5.9\\n");
  auto s = empty_machine();
  s.tesseract = {{}, {"tesseract"}};
  s.path_env = bin + ":" + bin;
  auto t = engine::detect_tesseract(std::nullopt, s);
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.path, bin + "/tesseract");
  s.path_env.reset();
  EXPECT_FALSE(engine::detect_tesseract(std::nullopt, s).found);
}

// The LibreOffice version is the whole output with surrounding blanks trimmed, while the Tesseract
// version is only its first line, trimmed. For example, "tesseract 5.3.0\r\n leptonica…" keeps its
// inner line breaks for LibreOffice but gives "tesseract 5.3.0" for Tesseract, and empty output
// still counts as found, with an empty version.
TEST(Detect, VersionTexts) {
  test::TempDir d;
  auto s = empty_machine();
  struct Case {
    std::string output, lo_version, tess_version;
  } cases[] = {
      {"", "", ""},
      {"  LibreOffice 7.4 \\n", "LibreOffice 7.4", "LibreOffice 7.4"},
      {"tesseract 5.3.0\\r\\n leptonica-1.82.0\\n  libgif 5.2.1\\n", "tesseract 5.3.0\r\n leptonica-1.82.0\n  libgif 5.2.1",
       "tesseract 5.3.0"},
      {"one line, no feed", "one line, no feed", "one line, no feed"},
  };
  int i = 0;
  for (auto& c : cases) {
    // Each case gets its own script name (e0, e1, …), so no earlier script is overwritten while it
    // may still be in use.
    auto exe = fake_version(d, "e" + std::to_string(i++), c.output);
    // Both engines use the same single install path, so one script serves both detections.
    s.libreoffice = s.tesseract = {{exe}, {}};
    auto lo = engine::detect_libreoffice(std::nullopt, s);
    auto t = engine::detect_tesseract(std::nullopt, s);
    ASSERT_TRUE(lo.found && t.found);
    EXPECT_EQ(lo.version, c.lo_version);
    EXPECT_EQ(t.version, c.tess_version);
  }
}

// "vie" counts only as a whole line of the --list-langs output after the header. A trailing
// carriage return is ignored, "vie" inside the header's folder name or in "vie_old" does not
// count, and an empty list still leaves the engine found but not ready.
TEST(Detect, VietnameseDataReadiness) {
  test::TempDir d;
  auto s = empty_machine();
  struct Case {
    const char* what;
    std::string langs;
    bool ready;
  } cases[] = {
      {"listed", "List of available languages in \"/usr/share/tessdata/\" (3):\\neng\\nosd\\nvie\\n", true},
      {"listed with CR", "List of available languages in \"C:/tessdata/\" (2):\\r\\neng\\r\\nvie\\r\\n", true},
      {"absent", "List of available languages in \"/usr/share/tessdata/\" (2):\\neng\\nosd\\n", false},
      {"only the folder names vie", "List of available languages in \"/home/vietanh/vie/\" (1):\\neng\\n", false},
      {"a longer name is not vie", "List (2):\\neng\\nvie_old\\n", false},
      {"empty list", "", false},
  };
  int i = 0;
  for (auto& c : cases) {
    auto exe = test::write_fake_engine(d.path(), "t" + std::to_string(i++),
                                       "case \"$1\" in --version) echo 'tesseract 5.0';; --list-langs) printf '" +
                                           c.langs + "';; esac");
    s.tesseract = {{exe}, {}};
    auto t = engine::detect_tesseract(std::nullopt, s);
    EXPECT_TRUE(t.found) << c.what;
    EXPECT_EQ(t.vietnamese_ready, c.ready) << c.what;
  }
}

TEST(Detect, HangingAndChattyVersionQueries) {
  test::TempDir d;
  // The limits are restored right after detection, so the following checks run with the usual
  // values.
  auto saved = engine::limits();
  engine::limits().query = 300ms;
  // "sleep 300" lasts 300 seconds, far past the 300 ms query limit, so finishing under 20 s shows
  // the hung candidate is abandoned and the next one is tried.
  auto hang = test::write_fake_engine(d.path(), "hang", "sleep 300");
  // Six million bytes written to standard error before the version line must not stop the query
  // from reading the version from standard output.
  auto chatty = test::write_fake_engine(d.path(), "chatty", "head -c 6000000 /dev/zero >&2; echo 'LibreOffice 9'");
  auto s = empty_machine();
  s.libreoffice = {{hang, chatty}, {}};
  auto start = std::chrono::steady_clock::now();
  auto lo = engine::detect_libreoffice(std::nullopt, s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  engine::limits() = saved;
  EXPECT_TRUE(lo.found);
  EXPECT_EQ(lo.path, chatty);
  EXPECT_EQ(lo.version, "LibreOffice 9");
}

TEST(Detect, MicrosoftOffice) {
  test::TempDir d;
  test::write_file(d.file("WINWORD.EXE"), "");
  std::string bin = d.file("bin");
  std::filesystem::create_directory(bin);
  auto s = empty_machine();
  // The PowerShell name is looked up through path_env, which points at the still empty bin folder.
  s.powershell = "powershell";
  s.path_env = bin;

  // No Word file and no PowerShell: not found.
  EXPECT_FALSE(engine::detect_ms_office(s).found);

  // The probe's output decides, whatever its exit code.
  auto ps = test::write_fake_engine(bin, "powershell", "echo \"$1|$2\" > '" + d.file("probe") + "'; echo OK; exit 5");
  auto ms = engine::detect_ms_office(s);
  EXPECT_TRUE(ms.found);
  EXPECT_EQ(ms.version, "Microsoft Office 365 / 2021");
  EXPECT_EQ(test::read_file(d.file("probe")),
            "-Command|$w = New-Object -ComObject Word.Application -ErrorAction SilentlyContinue; if ($w) { "
            "Write-Output 'OK'; $w.Quit([ref]0) }\n");

  // Rewriting the probe to print NO makes detection fail, even with exit code 0.
  test::write_fake_engine(bin, "powershell", "echo NO; exit 0");
  EXPECT_FALSE(engine::detect_ms_office(s).found);

  // A Word install path wins without running the probe.
  s.word_paths = {d.file("missing.exe"), d.file("WINWORD.EXE")};
  ms = engine::detect_ms_office(s);
  EXPECT_TRUE(ms.found);
  EXPECT_EQ(ms.version, "Microsoft Office (Word, Excel, PowerPoint)");
}

TEST(EngineStatus, JsonInFieldOrder) {
  test::TempDir d;
  auto s = empty_machine();
  // With nothing installed, paths and versions are null and every flag is false; the compact dump
  // shows the fields in their fixed order.
  EXPECT_EQ(dump_compact(engine::to_json(engine::engine_status(std::nullopt, std::nullopt, s))),
            R"({"libreOfficeAvailable":false,"libreOfficePath":null,"libreOfficeVersion":null,)"
            R"("msOfficeAvailable":false,"msOfficeVersion":null,"officeReady":false,)"
            R"("officeEngineName":"Chưa cài đặt","tesseractAvailable":false,"tesseractPath":null,)"
            R"("tesseractVersion":null,"vietnameseOcrReady":false})");

  // The Tesseract script below lists no vie, so the status shows Tesseract as available but
  // Vietnamese OCR as not ready.
  auto lo = fake_version(d, "soffice", "LibreOffice 7.4");
  auto tess = test::write_fake_engine(d.path(), "tesseract",
                                      "case \"$1\" in --version) echo 'tesseract 5.3';; --list-langs) printf "
                                      "'List (1):\\neng\\n';; esac");
  s.libreoffice = {{lo}, {}};
  // The Tesseract script is passed as the custom path, while LibreOffice comes from the install
  // path; LibreOffice alone makes officeReady true.
  EXPECT_EQ(dump_compact(engine::to_json(engine::engine_status(std::nullopt, tess, s))),
            R"({"libreOfficeAvailable":true,"libreOfficePath":")" + lo +
                R"(","libreOfficeVersion":"LibreOffice 7.4","msOfficeAvailable":false,"msOfficeVersion":null,)"
                R"("officeReady":true,"officeEngineName":"LibreOffice Headless","tesseractAvailable":true,)"
                R"("tesseractPath":")" + tess + R"(","tesseractVersion":"tesseract 5.3","vietnameseOcrReady":false})");

  // The LibreOffice install path is still set here, yet the engine name switches to Microsoft
  // Office, so a found Word install takes precedence.
  test::write_file(d.file("WINWORD.EXE"), "");
  s.word_paths = {d.file("WINWORD.EXE")};
  auto st = engine::engine_status(std::nullopt, std::nullopt, s);
  EXPECT_TRUE(st.office_ready);
  EXPECT_EQ(st.ms_office_version, "Microsoft Office (Word, Excel, PowerPoint)");
  EXPECT_EQ(st.office_engine_name, "Microsoft Office (Word/Excel/PowerPoint)");
}

// The command on this machine, where scripts/setup installed LibreOffice and Tesseract.
// Queries keep the start of what a program prints; a flood of output is read and dropped.
TEST(Detect, QueryOutputIsCapped) {
  test::TempDir d;
  // The flood writes 300,000,000 bytes of "Lorem ipsum" lines, so finishing the command shows that
  // output past the cap is read and discarded rather than kept.
  const std::string flood = "yes 'Lorem ipsum' | head -c 300000000";
  auto lo = test::write_fake_engine(d.path(), "soffice", "printf '  LibreOffice 25.2\\n'; " + flood);
  struct Langs {
    const char* what;
    std::string list;
    bool ready;
  } langs[] = {
      {"vie listed first", "printf 'List (2):\\neng\\nvie\\n'; " + flood, true},
      {"vie only past the cap", "printf 'List (1):\\n'; " + flood + "; printf '\\nvie\\n'", false},
  };
  for (auto& l : langs) {
    SCOPED_TRACE(l.what);
    // --list-langs prints the list and then the flood; any other call, such as --version, prints
    // the version line and then the flood.
    auto tess = test::write_fake_engine(d.path(), "tesseract",
                                        "[ \"$1\" = --list-langs ] && { " + l.list + "; exit 0; }\n"
                                        "printf 'tesseract 5.3.0\\n'; " + flood);
    test::Invoker inv;
    // The JSON arguments name the command's custom LibreOffice and Tesseract paths.
    auto a = inv.call("cmd_get_engine_status", json{{"loCustom", lo}, {"tessCustom", tess}});
    ASSERT_TRUE(a.ok()) << a.body;
    auto j = ordered_json::parse(a.body);
    // What was kept, trimmed: the version line and the flood's lines up to the cap.
    std::string kept = "  LibreOffice 25.2\n";
    while (kept.size() < engine::kQueryOutputCap) kept += "Lorem ipsum\n";
    kept.resize(engine::kQueryOutputCap);
    EXPECT_EQ(j["libreOfficePath"], lo);
    EXPECT_EQ(j["libreOfficeVersion"], engine::trim(kept));
    // Tesseract's version is still its first line alone, untouched by the flood.
    EXPECT_EQ(j["tesseractVersion"], "tesseract 5.3.0");
    EXPECT_EQ(j["vietnameseOcrReady"].get<bool>(), l.ready);
  }
}

// This test depends on this machine having the real LibreOffice and Tesseract, with vie data,
// installed and no Microsoft Office.
TEST(EngineStatus, CommandFindsTheInstalledEngines) {
  test::Invoker inv;
  // A null loCustom and an absent tessCustom both mean that no custom path is given.
  auto a = inv.call("cmd_get_engine_status", std::string(R"({"loCustom":null})"));
  ASSERT_TRUE(a.ok()) << a.body;
  auto j = ordered_json::parse(a.body);
  std::vector<std::string> keys;
  // ordered_json keeps the keys in the order of the answer, so the list checks the field order.
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"libreOfficeAvailable", "libreOfficePath", "libreOfficeVersion",
                                            "msOfficeAvailable", "msOfficeVersion", "officeReady", "officeEngineName",
                                            "tesseractAvailable", "tesseractPath", "tesseractVersion",
                                            "vietnameseOcrReady"}));
  EXPECT_TRUE(j["libreOfficeAvailable"].get<bool>());
  EXPECT_NE(j["libreOfficeVersion"].get<std::string>().find("LibreOffice"), std::string::npos);
  EXPECT_FALSE(j["msOfficeAvailable"].get<bool>());
  EXPECT_EQ(j["officeEngineName"], "LibreOffice Headless");
  EXPECT_TRUE(j["tesseractAvailable"].get<bool>());
  EXPECT_EQ(j["tesseractVersion"].get<std::string>().rfind("tesseract ", 0), 0u);
  EXPECT_TRUE(j["vietnameseOcrReady"].get<bool>());

  // A user path that is accepted comes first.
  test::TempDir d;
  // A file name containing a space is accepted as a custom path, while tessCustom made of blanks
  // falls back to the installed Tesseract.
  auto fake = fake_version(d, "my soffice", "LibreOffice 99");
  a = inv.call("cmd_get_engine_status", json{{"loCustom", fake}, {"tessCustom", "   "}});
  j = ordered_json::parse(a.body);
  EXPECT_EQ(j["libreOfficePath"], fake);
  EXPECT_EQ(j["libreOfficeVersion"], "LibreOffice 99");
  EXPECT_TRUE(j["tesseractAvailable"].get<bool>());
}

}  // namespace
