// Office conversions and text recognition around fake engines: names, command lines, scripts,
// output checks and every failure text.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <sstream>

#include "engine/libreoffice.h"
#include "engine/messages.h"
#include "engine/ocr.h"
#include "engine/office.h"
#include "engine/pdf_render.h"
#include "engine/util.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;
using engine::SearchSetup;
using V = std::vector<std::string>;

namespace {

// Answered when LibreOffice exits 0 but the expected output file is not there.
const std::string kWroteNothing = "Chuyển đổi bằng LibreOffice thất bại (LibreOffice không tạo ra tệp nào).";

// Answered when no engine can do the conversion. The tests below also get it back for a refused
// output name and for a LibreOffice run killed at the time limit.
const std::string kNoEngine =
    "Chưa phát hiện Microsoft Office hoặc LibreOffice trên máy tính để thực hiện chuyển đổi Office sang PDF.\n\n"
    "Vui lòng đảm bảo máy tính đã cài Microsoft Word/Excel/PowerPoint hoặc cài đặt LibreOffice (miễn phí) từ: " +
    std::string(engine::kLibreOfficeDownloadUrl);

// shown is the target format as the message prints it; callers pass it upper-cased, e.g. DOCX for
// docx.
std::string pdf_to_office_text(const std::string& shown) {
  return "Chuyển đổi PDF sang " + shown +
         " yêu cầu công cụ LibreOffice headless.\n\nVui lòng cài đặt LibreOffice (miễn phí, mã nguồn mở) từ " +
         engine::kLibreOfficeDownloadUrl + " \nđể thực hiện chuyển đổi định dạng này.";
}

// The fake engines print one argument per line, so this splits their record back into arguments.
// An argument holding a newline would come back as two; none used here holds one.
V lines_of(const std::string& file) {
  V out;
  std::istringstream in(test::read_file(file));
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// One fake machine per test: a fresh temporary folder, the engine environment prepared, and a
// search setup with no LibreOffice or Tesseract until soffice() or tesseract() writes one.
struct Machine {
  test::TempDir dir;
  SearchSetup setup;
  Machine() {
    test::prepare_engine_env();
    // PowerShell is found only if a test writes a fake named powershell into the temporary folder,
    // so Microsoft Office counts as absent by default.
    setup.path_env = dir.path();  // PowerShell would be looked for here
    setup.powershell = "powershell";
  }
  std::string args_file() const { return dir.file("args"); }
  // A LibreOffice that records its arguments, creates a file named as `creates` (if given) in the
  // folder after --outdir, and exits with `code`.
  std::string soffice(const std::string& creates, int code = 0, const std::string& extra = "") {
    // The fake answers --version so detection succeeds, records its arguments, then runs extra
    // (e.g. a sleep). Next it takes the argument after --outdir and writes a one-line PDF there
    // under the file name of creates alone. Where that file lands is the folder the converter
    // passed, not the folder in creates.
    auto p = test::write_fake_engine(
        dir.path(), "soffice",
        "[ \"$1\" = --version ] && { echo 'LibreOffice 7'; exit 0; }\n"
        "printf '%s\\n' \"$@\" > '" + args_file() + "'\n" + extra + "\n" +
            "od=; prev=; for a in \"$@\"; do [ \"$prev\" = --outdir ] && od=$a; prev=$a; done\n" +
            (creates.empty() ? "" : "echo '%PDF-1.4' > \"$od\"/'" + platform::file_name_of(creates) + "'\n") +
            "exit " + std::to_string(code));
    // Each call replaces both the fake and the setup's LibreOffice entry, so a test can change the
    // behaviour between runs.
    setup.libreoffice = {{p}, {}};
    return p;
  }
  std::string tesseract(const std::string& langs, const std::string& body) {
    // langs is placed inside printf's format string, so an escaped newline in it separates
    // languages, as in the eng and vie list used below. body runs after the arguments are
    // recorded.
    auto p = test::write_fake_engine(dir.path(), "tesseract",
                                     "case \"$1\" in --version) echo 'tesseract 5'; exit 0;; --list-langs) printf 'List "
                                     "(1):\\n" + langs + "\\n'; exit 0;; esac\nprintf '%s\\n' \"$@\" > '" +
                                         args_file() + "'\n" + body);
    setup.tesseract = {{p}, {}};
    return p;
  }
};

// The extension is taken after the last dot and lower-cased, and the stem is the name before it.
// So a.b.xlsx gives xlsx and a.b, and ĐOCX lowers to đocx. A name ending in a dot has an empty
// extension rather than none, and a leading-dot name has no extension and keeps the whole name as
// stem. For .. and / neither exists.
TEST(EngineNames, ExtensionAndStem) {
  struct Case {
    std::string path;
    std::optional<std::string> ext, stem;
  } cases[] = {
      {"/d/Report.DOCX", "docx", "Report"},
      {"/d/a.b.xlsx", "xlsx", "a.b"},
      {"/d/.hidden", std::nullopt, ".hidden"},
      {"/d/noext", std::nullopt, "noext"},
      {"/d/trailing.", "", "trailing"},
      {"/d/Tệp Việt.ĐOCX", "đocx", "Tệp Việt"},
      {"/d/..", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    EXPECT_EQ(engine::extension_lower(c.path), c.ext) << c.path;
    EXPECT_EQ(engine::stem_of(c.path), c.stem) << c.path;
  }
  using engine::OfficeApp;
  // Only kinds mapped here are tried with Microsoft Office; odt maps to none and goes straight to
  // LibreOffice, as a later test shows.
  EXPECT_EQ(engine::office_app_for("rtf"), OfficeApp::Word);
  EXPECT_EQ(engine::office_app_for("csv"), OfficeApp::Excel);
  EXPECT_EQ(engine::office_app_for("ppt"), OfficeApp::PowerPoint);
  EXPECT_EQ(engine::office_app_for("odt"), OfficeApp::None);
  EXPECT_EQ(engine::office_app_for(std::nullopt), OfficeApp::None);
}

// The ASCII apostrophe and the curly single quotes U+2018 to U+201B are each doubled, since
// PowerShell ends a single-quoted string at any of them. Double quotes and $ stay as they are
// because single-quoted text is not expanded.
TEST(EngineNames, PowerShellQuotesAreDoubled) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"(C:\Users\O'Brien\a.docx)", R"(C:\Users\O''Brien\a.docx)"},
      {"John’s.docx", "John’’s.docx"},            // U+2019
      {"‘a’ ‚b‛", "‘‘a’’ ‚‚b‛‛"},                // U+2018..U+201B
      {"“double” \"plain\" $x", "“double” \"plain\" $x"},
      {"Tiếng Việt", "Tiếng Việt"},
  };
  for (auto& c : cases) EXPECT_EQ(engine::powershell_quote(c.in), c.out) << c.in;

  // Both paths go through powershell_quote inside single quotes. Errors are set to stop the
  // script, and the application is quit in a finally block whether or not the export succeeds.
  EXPECT_EQ(engine::office_script(engine::OfficeApp::Word, R"(C:\O'Brien\a.docx)", R"(C:\Out\John’s.pdf)"),
            "$ErrorActionPreference = 'Stop'; $w = New-Object -ComObject Word.Application; $w.Visible = $false; "
            "$w.DisplayAlerts = 0; try { $doc = $w.Documents.Open('C:\\O''Brien\\a.docx', $false, $true); "
            "$doc.ExportAsFixedFormat('C:\\Out\\John’’s.pdf', 17); $doc.Close([ref]0); } finally { $w.Quit([ref]0); }");
  // Braces in a path are kept verbatim: paths are inserted as plain text, not through a format
  // pattern.
  EXPECT_EQ(engine::office_script(engine::OfficeApp::Excel, "in{}", "out"),
            "$ErrorActionPreference = 'Stop'; $e = New-Object -ComObject Excel.Application; $e.Visible = $false; "
            "$e.DisplayAlerts = $false; try { $wb = $e.Workbooks.Open('in{}'); $wb.ExportAsFixedFormat(0, 'out'); "
            "$wb.Close($false); } finally { $e.Quit(); }");
  EXPECT_EQ(engine::office_script(engine::OfficeApp::PowerPoint, "a", "b"),
            "$ErrorActionPreference = 'Stop'; $p = New-Object -ComObject PowerPoint.Application; try { $pres = "
            "$p.Presentations.Open('a', -1, 0, 0); $pres.SaveAs('b', 32); $pres.Close(); } finally { $p.Quit(); }");
}

TEST(EngineNames, ProfileUrlsAndRenderResolution) {
  // Apostrophe, space, percent and each UTF-8 byte of ệ are percent-encoded.
  EXPECT_EQ(engine::file_url("/home/O'Brien/Tệp 1/%x", engine::UrlRule::Posix),
            "file:///home/O%27Brien/T%E1%BB%87p%201/%25x");
  EXPECT_EQ(engine::file_url(R"(C:\Users\An Na\Pelvaro)", engine::UrlRule::Windows),
            "file:///C:/Users/An%20Na/Pelvaro");
  // Worked: 595 by 842 points at 300 dpi is about 2479 by 3508 pixels, 8.7 million, under the 100
  // million cap, so 300 is kept.
  EXPECT_EQ(engine::render_dpi(595, 842, 300, 100e6), 300);             // A4: 8.7 megapixels
  // 14400 points is 200 inches; at 300 dpi that is 60000 pixels a side, 3.6 billion in all. The
  // resolution drops until (200·d)² fits the cap, which gives d at most 50; the lower bound leaves
  // room for rounding.
  double d = engine::render_dpi(14400, 14400, 300, 100e6);              // 200 inches square
  EXPECT_LE((14400 / 72.0 * d) * (14400 / 72.0 * d), 100e6);
  EXPECT_GT(d, 49.9);
}

// Seven arguments: the profile URL, then --headless --convert-to pdf --outdir with a private
// folder, and the input. Names with shell characters arrive unchanged as single arguments.
TEST(OfficeToPdf, LibreOfficeCommandLineAndOutputName) {
  Machine m;
  std::string src_dir = m.dir.file("in O'Brien Tiếng Việt");
  std::filesystem::create_directory(src_dir);
  struct Case {
    std::string name, pdf;
  } cases[] = {{"Report.DOCX", "Report.pdf"}, {"a.b.xlsx", "a.b.pdf"}, {"a; rm -rf x.odt", "a; rm -rf x.pdf"},
               {"$(x).pptx", "$(x).pdf"}};
  for (auto& c : cases) {
    std::string file = src_dir + "/" + c.name;
    test::write_file(file, "doc");
    // The output folder does not exist yet; the converter creates it.
    std::string out_dir = m.dir.file("new/out " + c.name);  // missing: it is created
    std::string want = out_dir + "/" + c.pdf;
    m.soffice(want);
    auto r = engine::convert_office_to_pdf(file, out_dir, std::nullopt, std::nullopt, m.setup);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, want);
    auto args = lines_of(m.args_file());
    ASSERT_EQ(args.size(), 7u);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(args[0].rfind("-env:UserInstallation=file:///", 0), 0u);
    EXPECT_EQ(V(args.begin() + 1, args.end()), (V{"--headless", "--convert-to", "pdf", "--outdir", args[5], file}));
    // LibreOffice writes into a private folder of the output folder, which is gone afterwards.
    EXPECT_EQ(platform::parent_of(args[5]), out_dir);
    EXPECT_EQ(platform::file_name_of(args[5]).rfind(".pelvaro-", 0), 0u) << args[5];
    EXPECT_FALSE(std::filesystem::exists(args[5]));
    // Only the PDF is left in the output folder: the private folder was removed once the PDF
    // reached it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_dir), {}), 1);
  }
}

// One run of the page converts several files of one stem into one folder: each gets the name the
// page chose, and a later run replaces a file of the same name. A name that is not a bare file
// name is refused before anything runs.
TEST(OfficeToPdf, OutputNameIsTheFileWritten) {
  // The folder already holds baocao.pdf from an earlier run. The first conversion must replace it,
  // and later ones from the same stem land under their requested names.
  Machine m;
  std::string out = m.dir.file("out");
  std::filesystem::create_directory(out);
  test::write_file(out + "/baocao.pdf", "earlier run");
  struct Named {
    std::string input, name;
  } named[] = {{"baocao.docx", "baocao.pdf"}, {"baocao.odt", "baocao_1.pdf"}, {"baocao.rtf", "baocao_2.pdf"},
               {"notes.odt", "Báo cáo (1).pdf"}, {"x.odt", "a..b.pdf"}, {"y.odt", "-dash.pdf"}};
  for (auto& c : named) {
    SCOPED_TRACE(c.name);
    std::string file = m.dir.file(c.input);
    test::write_file(file, "doc");
    // LibreOffice names its output stem.pdf whatever name the page asked for; the converter then
    // gives it the requested name.
    m.soffice(out + "/" + platform::file_name_of(c.input).substr(0, c.input.rfind('.')) + ".pdf");
    auto r = engine::convert_office_to_pdf(file, out, c.name, std::nullopt, m.setup);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, out + "/" + c.name);
    EXPECT_EQ(test::read_file(*r), "%PDF-1.4\n");
  }
  std::set<std::string> names;
  // Exactly the six requested names remain: nothing under LibreOffice's own name and no private
  // folder.
  for (auto& e : std::filesystem::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"baocao.pdf", "baocao_1.pdf", "baocao_2.pdf", "Báo cáo (1).pdf", "a..b.pdf",
                                          "-dash.pdf"}));

  std::string pdf = test::make_text_pdf(m.dir.path(), "scan", {"Pelican"});
  // Each name that is not a bare file name is refused: empty, dot, dot-dot, a path with a slash,
  // an absolute path, and one holding NUL (the length 7 keeps the NUL in the string). Both
  // conversions answer their no-engine text without starting the fake or creating the folder.
  for (const std::string& bad : V{"", ".", "..", "../up.pdf", "sub/x.pdf", "/abs.pdf", std::string("a\0b.pdf", 7)}) {
    SCOPED_TRACE(bad);
    std::filesystem::remove(m.args_file());
    m.soffice(m.dir.file("baocao.pdf"));
    std::string fresh = m.dir.file("fresh");
    EXPECT_EQ(engine::convert_office_to_pdf(m.dir.file("baocao.docx"), fresh, bad, std::nullopt, m.setup).error(),
              kNoEngine);
    EXPECT_EQ(engine::convert_pdf_to_office(pdf, "docx", fresh, bad, std::nullopt, m.setup).error(),
              pdf_to_office_text("DOCX"));
    // No argument record means the fake LibreOffice never started.
    EXPECT_FALSE(std::filesystem::exists(m.args_file()));
    EXPECT_FALSE(std::filesystem::exists(fresh));
  }
  // ../up.pdf wrote nothing outside the output folder.
  EXPECT_FALSE(std::filesystem::exists(m.dir.file("up.pdf")));

  // PDF to Office the same way.
  m.soffice(out + "/scan.docx");
  // A requested name applies to PDF to Office too: what LibreOffice produced as scan.docx ends up
  // only as scan_1.docx.
  auto r = engine::convert_pdf_to_office(pdf, "docx", out, "scan_1.docx", std::nullopt, m.setup);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, out + "/scan_1.docx");
  EXPECT_TRUE(test::file_exists(*r));
  EXPECT_FALSE(test::file_exists(out + "/scan.docx"));
}

TEST(OfficeToPdf, Failures) {
  Machine m;
  std::string file = m.dir.file("a.docx");
  test::write_file(file, "doc");
  std::string out = m.dir.file("out");

  // Missing input: answered before anything else, the folder not created.
  auto r = engine::convert_office_to_pdf(m.dir.file("missing.docx"), m.dir.file("never"), std::nullopt, std::nullopt, m.setup);
  EXPECT_EQ(r.error(), "Tệp không tồn tại: " + m.dir.file("missing.docx"));
  EXPECT_FALSE(std::filesystem::exists(m.dir.file("never")));

  // No engine at all.
  EXPECT_EQ(engine::convert_office_to_pdf(file, out, std::nullopt, std::nullopt, m.setup).error(), kNoEngine);

  // LibreOffice ran and gave no output: its failure, not the no-engine text. What it wrote is
  // removed; a file that was there before stays.
  test::write_file(m.dir.file("plain"), "");
  // Each row gives what the fake writes (empty for nothing), its exit code, the output folder
  // passed, the expected text, and any content placed at the output path before the run. In the
  // last row plain is a regular file, so plain/out cannot be created and the answer carries
  // ENOTDIR.
  struct Ran {
    const char* what;
    std::string writes;
    int code;
    std::string out_dir, want;
    const char* stale;  // written at the output path first
  } ran[] = {
      {"exit 1 after writing", out + "/a.pdf", 1, out, "Chuyển đổi bằng LibreOffice thất bại (mã thoát 1).", nullptr},
      {"exit 0 without writing", "", 0, out, kWroteNothing, nullptr},
      {"only a stale file", "", 0, out, kWroteNothing, "stale"},
      {"exit 7 after writing, stale file", out + "/a.pdf", 7, out, "Chuyển đổi bằng LibreOffice thất bại (mã thoát 7).",
       "stale"},
      {"folder under a file", out + "/a.pdf", 0, m.dir.file("plain/out"),
       "Chuyển đổi bằng LibreOffice thất bại. Không thể ghi vào thư mục " + m.dir.file("plain/out") + ": " +
           platform::os_error(ENOTDIR),
       nullptr},
  };
  for (auto& c : ran) {
    SCOPED_TRACE(c.what);
    // Each row starts with no a.pdf, then adds the stale one if the row has it.
    std::filesystem::remove(out + "/a.pdf");
    if (c.stale) test::write_file(out + "/a.pdf", c.stale);
    m.soffice(c.writes, c.code);
    EXPECT_EQ(engine::convert_office_to_pdf(file, c.out_dir, std::nullopt, std::nullopt, m.setup).error(), c.want);
    // After any failure a.pdf exists only when it was there before, still with its old content.
    EXPECT_EQ(test::file_exists(out + "/a.pdf"), c.stale != nullptr);
    if (c.stale) {
      EXPECT_EQ(test::read_file(out + "/a.pdf"), c.stale);  // a failed run replaces nothing
    }
    // The output folder holds nothing but the stale file: neither the failed output nor a private
    // folder is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), c.stale ? 1 : 0);
  }

  // Found by its version query, then gone before the conversion starts.
  auto p = test::write_fake_engine(m.dir.path(), "vanishing", "[ \"$1\" = --version ] && rm \"$0\"; exit 0");
  // The fake deletes itself while answering --version, so detection succeeds but starting the
  // conversion fails with ENOENT, reported as an execution error.
  m.setup.libreoffice = {{p}, {}};
  EXPECT_EQ(engine::convert_office_to_pdf(file, out, std::nullopt, std::nullopt, m.setup).error(),
            "Lỗi thực thi LibreOffice: " + platform::os_error(ENOENT));

  // A conversion that never ends is killed at the limit.
  auto saved = engine::limits();
  // The limits are shared by every engine run, so they are saved just before and restored after,
  // and later tests keep the normal limit.
  engine::limits().run = 300ms;
  // The fake sleeps 300 seconds against a 300 ms limit, so it is killed; the answer is the
  // no-engine text, not a separate timeout message.
  m.soffice(out + "/a.pdf", 0, "sleep 300");
  EXPECT_EQ(engine::convert_office_to_pdf(file, out, std::nullopt, std::nullopt, m.setup).error(), kNoEngine);
  engine::limits() = saved;
}

TEST(OfficeToPdf, ProfileFolderIsNeverShared) {
  Machine m;
  std::string file = m.dir.file("a.odt");
  test::write_file(file, "doc");
  // The default profile lives in the application's data folder for the current environment.
  std::string data = platform::data_folder(platform::Env::current());
  // The profile argument is recorded, and whether its folder exists while LibreOffice runs.
  auto profile_of_run = [&] {
    // extra strips the URL prefix from the first argument and writes seen if that folder exists
    // while LibreOffice runs.
    m.soffice(m.dir.file("a.pdf"), 0,
              "p=${1#-env:UserInstallation=file://}; [ -d \"$p\" ] && echo yes > '" + m.dir.file("seen") + "'");
    std::filesystem::remove(m.dir.file("a.pdf"));
    EXPECT_TRUE(engine::convert_office_to_pdf(file, m.dir.path(), std::nullopt, std::nullopt, m.setup));
    return lines_of(m.args_file()).at(0).substr(std::string("-env:UserInstallation=file://").size());
  };
  // With no other holder, the shared profile under the data folder is used.
  EXPECT_EQ(profile_of_run(), data + "/libreoffice-profile");

  // Another Pelvaro process holds the profile: this run gets a temporary one, removed afterwards.
  int fd = ::open((data + "/libreoffice-profile.lock").c_str(), O_RDWR | O_CREAT, 0666);
  // flock locks belong to the open file description, which the forked child shares. Once the
  // parent closes its copy only the child holds the lock, so this process's own attempt to lock
  // the file fails just as another process's would.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  pid_t child = ::fork();
  if (child == 0) {  // the lock is held by another process while this one converts
    ::flock(fd, LOCK_EX);
    ::pause();
    ::_exit(0);
  }
  ::close(fd);
  std::filesystem::remove(m.dir.file("seen"));
  // With the lock taken, this run must use a temporary profile.
  std::string temp = profile_of_run();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_NE(temp, data + "/libreoffice-profile");
  // seen shows the temporary profile existed while LibreOffice ran; the next check shows it was
  // removed afterwards.
  EXPECT_TRUE(test::file_exists(m.dir.file("seen")));
  EXPECT_FALSE(std::filesystem::exists(temp));
}

// The fake PowerShell answers OK when called with -Command first, which is the probe. The
// conversion call starts with -NoProfile and is recorded instead.
TEST(OfficeToPdf, MicrosoftOfficeFirstThenLibreOffice) {
  Machine m;
  std::string folder = m.dir.file("O'Brien");
  std::filesystem::create_directory(folder);
  std::string file = folder + "/John’s.DOCX";
  test::write_file(file, "doc");
  std::string out = m.dir.file("out");
  std::string pdf = out + "/John’s.pdf";
  // Office found by the probe; its Word run exits 0 but writes nothing.
  test::write_fake_engine(m.dir.path(), "powershell",
                          "[ \"$1\" = -Command ] && { echo OK; exit 0; }\nprintf '%s\\n' \"$@\" > '" +
                              m.dir.file("ps-args") + "'; exit 0");
  // LibreOffice stands ready to write the PDF if Word does not.
  m.soffice(pdf);
  // Word exits 0 without writing, so the converter falls back to LibreOffice and its PDF is the
  // answer.
  auto r = engine::convert_office_to_pdf(file, out, std::nullopt, std::nullopt, m.setup);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, pdf);
  auto ps = lines_of(m.dir.file("ps-args"));
  EXPECT_EQ(ps, (V{"-NoProfile", "-NonInteractive", "-Command", engine::office_script(engine::OfficeApp::Word, file, pdf)}));
  // The recorded script holds the doubled apostrophe and the doubled curly quote of the input
  // path.
  EXPECT_NE(ps.back().find("O''Brien/John’’s.DOCX"), std::string::npos);

  // A Word run that writes the PDF is the answer; LibreOffice is not asked.
  std::filesystem::remove(pdf);
  std::filesystem::remove(m.args_file());
  // This PowerShell writes the PDF itself; the missing argument record below shows LibreOffice
  // never ran.
  test::write_fake_engine(m.dir.path(), "powershell",
                          "[ \"$1\" = -Command ] && { echo OK; exit 0; }\necho pdf > '" + pdf + "'; exit 0");
  r = engine::convert_office_to_pdf(file, out, std::nullopt, std::nullopt, m.setup);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, pdf);
  EXPECT_FALSE(test::file_exists(m.args_file()));

  // A kind Office does not open goes straight to LibreOffice.
  std::filesystem::remove(m.dir.file("ps-args"));
  // notes.odt is not a kind Office opens, so PowerShell is not called for it. Without LibreOffice
  // the no-engine text comes back even though PowerShell is present.
  std::string odt = m.dir.file("notes.odt");
  test::write_file(odt, "doc");
  m.soffice(out + "/notes.pdf");
  EXPECT_TRUE(engine::convert_office_to_pdf(odt, out, std::nullopt, std::nullopt, m.setup));
  EXPECT_FALSE(std::filesystem::exists(m.dir.file("ps-args")));
  m.setup.libreoffice = {};
  EXPECT_EQ(engine::convert_office_to_pdf(odt, out, std::nullopt, std::nullopt, m.setup).error(), kNoEngine);
}

// Expected filters per format: pptx imports with Impress, the others with Writer. odt and an
// upper-case DOCX fall back to the plain docx filter, while the output name is the input stem plus
// the format exactly as given.
TEST(PdfToOffice, FiltersNamesAndFailures) {
  Machine m;
  std::string file = test::make_text_pdf(m.dir.path(), "Scan 1", {"Pelican"});
  std::string out = m.dir.file("out");
  std::filesystem::create_directory(out);
  struct Case {
    std::string format, infilter, filter, name;
  } cases[] = {
      {"docx", "writer_pdf_import", "docx:MS Word 2007 XML", "Scan 1.docx"},
      {"pptx", "impress_pdf_import", "pptx:Impress MS PowerPoint 2007 XML", "Scan 1.pptx"},
      {"xlsx", "writer_pdf_import", "xlsx:Calc MS Excel 2007 XML", "Scan 1.xlsx"},
      {"odt", "writer_pdf_import", "docx", "Scan 1.odt"},
      {"DOCX", "writer_pdf_import", "docx", "Scan 1.DOCX"},
  };
  for (auto& c : cases) {
    m.soffice(out + "/" + c.name);
    auto r = engine::convert_pdf_to_office(file, c.format, out, std::nullopt, std::nullopt, m.setup);
    ASSERT_TRUE(r) << c.format << ": " << r.error();
    EXPECT_EQ(*r, out + "/" + c.name);
    auto args = lines_of(m.args_file());
    // Eight arguments now: --infilter sits between --headless and --convert-to.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(V(args.begin() + 1, args.end()),
              (V{"--headless", "--infilter=" + c.infilter, "--convert-to", c.filter, "--outdir", args[6], file}));
    EXPECT_EQ(platform::parent_of(args[6]), out);
    EXPECT_FALSE(std::filesystem::exists(args[6]));
  }

  // Exit 1, no file, a missing folder: LibreOffice's failure, and what it wrote is removed.
  std::filesystem::remove(out + "/Scan 1.docx");
  // The fake writes Scan 1.docx and exits 1: the answer is the exit-code text, and that file is
  // gone.
  m.soffice(out + "/Scan 1.docx", 1);
  EXPECT_EQ(engine::convert_pdf_to_office(file, "docx", out, std::nullopt, std::nullopt, m.setup).error(),
            "Chuyển đổi bằng LibreOffice thất bại (mã thoát 1).");
  EXPECT_FALSE(test::file_exists(out + "/Scan 1.docx"));
  // This fake writes nothing and exits 0.
  m.soffice("");
  EXPECT_EQ(engine::convert_pdf_to_office(file, "xlsx", out, std::nullopt, std::nullopt, m.setup).error(),
            kWroteNothing);
  // A missing output folder is made for the run (LibreOffice would make it) and removed after a failure.
  EXPECT_EQ(
      engine::convert_pdf_to_office(file, "docx", m.dir.file("missing/deeper"), std::nullopt, std::nullopt, m.setup)
          .error(),
      kWroteNothing);
  // Both missing and missing/deeper are removed after the failed run, not only the deepest level.
  EXPECT_FALSE(std::filesystem::exists(m.dir.file("missing")));
  // Only files named Scan 1.something remain; the failures left no private folders.
  for (auto& e : std::filesystem::directory_iterator(out))
    EXPECT_EQ(e.path().filename().string().rfind("Scan 1.", 0), 0u) << e.path();
  // No LibreOffice: the explanation text.
  m.setup.libreoffice = {};
  // An unknown format; the no-LibreOffice text shows its name upper-cased with Vietnamese letters,
  // định becoming ĐỊNH.
  EXPECT_EQ(engine::convert_pdf_to_office(file, "định", out, std::nullopt, std::nullopt, m.setup).error(), pdf_to_office_text("ĐỊNH"));
}

// Answered for a nonzero exit, and also for a run killed at the time limit.
const std::string kOcrExit = "Quá trình nhận dạng OCR kết thúc với mã lỗi.";
// Answered when Tesseract exits 0 but the expected output file is not there.
const std::string kOcrMissing = "Không tìm thấy tệp kết quả OCR đầu ra";

TEST(Ocr, ArgumentsOutputNamesAndLanguageCheck) {
  Machine m;
  std::string img = m.dir.file("scan O'Brien.png");
  test::write_file(img, "\x89PNG");
  // Writes the output Tesseract would write: base plus .pdf when asked for pdf, else .txt.
  m.tesseract("eng\\nvie", "if [ \"$5\" = pdf ]; then echo x > \"$2.pdf\"; else echo x > \"$2.txt\"; fi");
  struct Case {
    std::string format, suffix;
    bool fifth;
  } cases[] = {{"searchable_pdf", ".pdf", true}, {"txt", ".txt", false}, {"SEARCHABLE_PDF", ".txt", false},
               {"", ".txt", false}};
  // The fake above writes base.pdf when its fifth argument is pdf, else base.txt, as Tesseract
  // would from its output base. Each case gets its own base so an earlier output cannot satisfy a
  // later check.
  int i = 0;
  for (auto& c : cases) {
    std::string base = m.dir.file("out " + std::to_string(i++) + "_ocr");
    // Only the exact lower-case searchable_pdf adds the fifth argument pdf; upper case and empty
    // fall back to text output.
    auto r = engine::run_ocr(img, "vie+eng", c.format, base, std::nullopt, m.setup);
    ASSERT_TRUE(r) << c.format << ": " << r.error();
    EXPECT_EQ(*r, base + c.suffix);
    EXPECT_EQ(test::read_file(*r), "x\n");
    // Tesseract writes beside nothing of the user's: its output base is in a private folder.
    auto args = lines_of(m.args_file());
    ASSERT_GE(args.size(), 2u);
    // The base Tesseract gets lies in a folder whose name starts with pelvaro-ocr-, removed once
    // the result is at base plus suffix.
    EXPECT_EQ(platform::file_name_of(platform::parent_of(args[1])).rfind("pelvaro-ocr-", 0), 0u) << args[1];
    EXPECT_FALSE(std::filesystem::exists(platform::parent_of(args[1])));  // and removed afterwards
    // Arguments: image, private base, -l, the language string unchanged, and pdf only for
    // searchable output.
    V want{img, args[1], "-l", "vie+eng"};
    if (c.fifth) want.push_back("pdf");
    EXPECT_EQ(args, want);
  }

  // Without Vietnamese data: "eng" runs, anything naming vie is refused.
  const std::string missing_vie =
      "Engine Tesseract đã cài đặt nhưng chưa có bộ dữ liệu ngôn ngữ Tiếng Việt ('vie.traineddata').\n\nVui lòng tải "
      "'vie.traineddata' từ " +
      std::string(engine::kTesseractLangDataUrl) + " và sao chép vào thư mục tessdata của Tesseract.";
  // Only eng is installed: eng runs, while vie+eng or vie alone is refused with the missing-data
  // text.
  m.tesseract("eng", "echo x > \"$2.txt\"");
  EXPECT_TRUE(engine::run_ocr(img, "eng", "txt", m.dir.file("e"), std::nullopt, m.setup));
  EXPECT_EQ(engine::run_ocr(img, "vie+eng", "txt", m.dir.file("v"), std::nullopt, m.setup).error(), missing_vie);
  EXPECT_EQ(engine::run_ocr(img, "vie", "txt", m.dir.file("v"), std::nullopt, m.setup).error(), missing_vie);
}

TEST(Ocr, Failures) {
  Machine m;
  std::string img = m.dir.file("scan.jpg");
  test::write_file(img, "\xFF\xD8");
  std::string base = m.dir.file("scan_ocr");

  // No Tesseract in the setup: the answer is the install text.
  EXPECT_EQ(engine::run_ocr(img, "eng", "txt", base, std::nullopt, m.setup).error(),
            "Chưa phát hiện công cụ OCR Tesseract trên máy tính.\n\nĐể sử dụng tính năng nhận dạng ký tự (OCR) offline, "
            "vui lòng tải và cài đặt Tesseract Windows từ:\n" +
                std::string(engine::kTesseractWindowsUrl) +
                " \n(Lưu ý tích chọn 'Additional language data (download)' -> 'Vietnamese' khi cài đặt).");

  // A failed run leaves no output; an earlier file of the name stays as it was.
  auto saved = engine::limits();
  // 300 ms run limit; the third fake sleeps 300 seconds and is killed, which is answered with the
  // exit-code text.
  engine::limits().run = 300ms;
  struct Failed {
    const char* body;
    std::string want;
  } failed[] = {{"echo x > \"$2.txt\"; exit 1", kOcrExit},
                {"exit 0", kOcrMissing},
                {"echo x > \"$2.txt\"; sleep 300", kOcrExit}};
  // Each failure runs once with no prior file and once with stale content at base.txt. Afterwards
  // base.txt exists only in the second pass, and it still holds stale.
  for (const char* stale : {(const char*)nullptr, "stale"}) {
    for (auto& c : failed) {
      SCOPED_TRACE(std::string(c.body) + (stale ? ", stale output" : ""));
      std::filesystem::remove(base + ".txt");
      if (stale) test::write_file(base + ".txt", stale);
      m.tesseract("eng", c.body);
      EXPECT_EQ(engine::run_ocr(img, "eng", "txt", base, std::nullopt, m.setup).error(), c.want);
      EXPECT_EQ(test::file_exists(base + ".txt"), stale != nullptr);
      if (stale) {
        EXPECT_EQ(test::read_file(base + ".txt"), stale);
      }
    }
  }
  engine::limits() = saved;

  // The fake deletes itself while listing languages and lists none. An eng run is not refused for
  // that, so starting Tesseract fails with ENOENT, reported as an execution error.
  auto p = test::write_fake_engine(m.dir.path(), "vanishing",
                                   "case \"$1\" in --version) exit 0;; --list-langs) rm \"$0\"; exit 0;; esac");
  m.setup.tesseract = {{p}, {}};
  EXPECT_EQ(engine::run_ocr(img, "eng", "txt", base, std::nullopt, m.setup).error(),
            "Lỗi thực thi Tesseract: " + platform::os_error(ENOENT));
}

}  // namespace

namespace {

// Arguments are read in the command table's order; the first one refused stops the call before any work.
TEST(EngineCommands, ArgumentsReadInOrder) {
  // Each case gives every argument before the first refused one, which fixes the reading order.
  // Office to PDF reads file, then outputDir; PDF to Office reads file, format, outputDir; OCR
  // reads file, language, format, outputBase. The /nonexistent input is never reported because the
  // missing outputDir is refused first.
  test::Invoker inv;
  struct Case {
    std::string command, args, first_refused;
  } cases[] = {
      {"cmd_convert_office_to_pdf", R"({"loCustom":null})", "file"},
      {"cmd_convert_office_to_pdf", R"({"file":"/nonexistent/a.docx"})", "outputDir"},
      {"cmd_convert_pdf_to_office", R"({"file":"a.pdf","outputDir":"/x"})", "format"},
      {"cmd_convert_pdf_to_office", R"({"file":"a.pdf","format":"docx"})", "outputDir"},
      {"cmd_run_ocr", R"({"file":"a.png","format":"txt","outputBase":"/x/a"})", "language"},
      {"cmd_run_ocr", R"({"file":"a.png","language":"eng","outputBase":"/x/a"})", "format"},
      {"cmd_run_ocr", R"({"file":"a.png","language":"eng","format":"txt"})", "outputBase"},
  };
  for (auto& c : cases) {
    auto a = inv.call(c.command, std::string(c.args));
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(a.body, "invalid args `" + c.first_refused + "` for command `" + c.command + "`: command " + c.command +
                          " missing required key " + c.first_refused)
        << c.command << " " << c.args;
  }
  // loCustom may be absent, but a value given must be a string: 5 is refused, and only the start
  // of the text is compared.
  auto a = inv.call("cmd_get_engine_status", std::string(R"({"loCustom":5})"));
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.body.rfind("invalid args `loCustom` for command `cmd_get_engine_status`", 0), 0u) << a.body;
}

}  // namespace
