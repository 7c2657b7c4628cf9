#include "engine/ocr.h"

#include <sched.h>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/messages.h"
#include "engine/pdf_render.h"
#include "engine/util.h"
#include "pdf/document.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace pelvaro::engine {

std::vector<std::string> tesseract_args(const std::string& input, const std::string& output_base,
                                        const std::string& language, const std::string& format) {
  std::vector<std::string> a{as_operand(input), as_operand(output_base), "-l", language};
  if (format == "searchable_pdf") a.push_back("pdf");
  return a;
}

std::string ocr_output_path(const std::string& output_base, const std::string& format) {
  return output_base + (format == "searchable_pdf" ? ".pdf" : ".txt");
}

std::vector<PageGroup> page_groups(int pages, int processes, int max_group) {
  if (pages <= 0) return {};
  processes = std::clamp(processes, 1, pages);
  max_group = std::max(max_group, 1);
  const int rounds = (pages + processes * max_group - 1) / (processes * max_group);
  const int groups = std::min(pages, processes * rounds);
  std::vector<PageGroup> out;
  int first = 0;
  for (int g = 0; g < groups; ++g) {
    int count = pages / groups + (g < pages % groups ? 1 : 0);
    out.push_back({first, count});
    first += count;
  }
  return out;
}

namespace {

// What one recognition process and its page images hold at their peak, by the page's pixel count
// (Tesseract's own measure on a 300-dpi A4 page: about 150 MB).
uint64_t memory_per_process(double pixels) { return (128ull << 20) + static_cast<uint64_t>(32.0 * pixels); }

}  // namespace

int recognition_processes(int pages, double largest_page_pixels, int cores, uint64_t available_memory) {
  uint64_t by_memory = available_memory / memory_per_process(largest_page_pixels);
  int n = static_cast<int>(std::min<uint64_t>({static_cast<uint64_t>(std::max(cores, 1)), by_memory,
                                               static_cast<uint64_t>(std::max(pages, 1))}));
  return std::max(n, 1);
}

namespace {

int usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

uint64_t available_memory() {
  std::ifstream f("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (f >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : (1ull << 30);
}

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

// One thread for Tesseract's work: several processes share the cores, and OpenMP's spinning
// threads slow everything down on a busy machine for little gain on one page.
platform::RunRequest tesseract_request(const std::string& exe, std::vector<std::string> args,
                                       std::chrono::milliseconds limit, std::stop_token stop = {}) {
  platform::RunRequest rq{program_path(exe), std::move(args), platform::Stdio::Inherit, limit, {}};
  rq.env = {{"OMP_THREAD_LIMIT", "1"}};
  rq.stop = std::move(stop);
  return rq;
}

// Recognition of a PDF: its pages are rendered (Tesseract reads images only) and recognised in
// consecutive groups, several processes at once, each thread with a document of its own; the
// groups' results are joined in page order.
class PdfRecognition {
 public:
  PdfRecognition(std::string exe, std::string file, std::string language, bool pdf_output, std::string folder)
      : exe_(std::move(exe)), file_(std::move(file)), language_(std::move(language)), pdf_(pdf_output),
        folder_(std::move(folder)), deadline_(Clock::now() + limits().run) {}

  // The groups' outputs in page order, or the answer's error text.
  std::expected<std::vector<std::string>, std::string> run() {
    auto doc = PageRenderer::open(file_);
    if (!doc) return std::unexpected(ocr_exit_code_text());
    int processes = limits().ocr_processes > 0
                        ? limits().ocr_processes
                        : recognition_processes(doc->pages(), doc->largest_page_pixels(), usable_cores(),
                                                available_memory());
    groups_ = page_groups(doc->pages(), processes);
    outputs_.assign(groups_.size(), {});
    processes = std::min<int>(processes, static_cast<int>(groups_.size()));
    {
      std::vector<std::jthread> workers;
      // This thread works too, with the document it has open.
      for (int w = 1; w < processes; ++w) {
        try {
          workers.emplace_back([this] { work(std::nullopt); });
        } catch (const std::system_error&) {
          break;  // fewer threads, same result
        }
      }
      work(std::move(*doc));
    }
    // A fault in a worker is the command's, as it would be on one thread.
    if (fault_) std::rethrow_exception(fault_);
    if (failure_) return std::unexpected(failure_->second);
    return outputs_;
  }

 private:
  void fail(size_t group, std::string text) {
    std::lock_guard g(mu_);
    if (!failure_ || group < failure_->first) failure_ = {group, std::move(text)};
    stop_.request_stop();
  }

  void work(std::optional<PageRenderer> doc) {
    try {
      work_on(std::move(doc));
    } catch (...) {
      std::lock_guard g(mu_);
      if (!fault_) fault_ = std::current_exception();
      stop_.request_stop();
    }
  }

  void work_on(std::optional<PageRenderer> doc) {
    if (!doc) {
      auto d = PageRenderer::open(file_);
      if (!d) return fail(0, ocr_exit_code_text());
      doc = std::move(*d);
    }
    for (;;) {
      size_t g = next_++;
      if (g >= groups_.size() || stop_.stop_requested()) return;
      if (auto r = recognise(*doc, g); !r) return fail(g, r.error());
    }
  }

  std::expected<void, std::string> recognise(const PageRenderer& doc, size_t g) {
    char name[32];
    std::snprintf(name, sizeof name, "group-%06zu", g);
    const std::string dir = platform::native_join(folder_, name);
    if (::mkdir(dir.c_str(), 0700) != 0) return std::unexpected(ocr_exit_code_text());
    std::string list_text;
    for (int i = groups_[g].first; i < groups_[g].first + groups_[g].count; ++i) {
      if (stop_.stop_requested()) return {};
      if (Clock::now() >= deadline_) return std::unexpected(ocr_exit_code_text());
      auto page = doc.render(i, dir);
      if (!page) return std::unexpected(ocr_exit_code_text());
      list_text += *page + '\n';
    }
    const std::string list = platform::native_join(dir, "pages.txt");
    if (!platform::write_file_atomic(list, list_text)) return std::unexpected(ocr_exit_code_text());

    const std::string base = platform::native_join(dir, "text");
    auto args = tesseract_args(list, base, language_, pdf_ ? "searchable_pdf" : "txt");
    if (pdf_) args.insert(args.end() - 1, {"-c", "textonly_pdf=1"});
    auto r = platform::run(tesseract_request(exe_, std::move(args), left_until(deadline_), stop_.get_token()));
    if (!r) return std::unexpected(tesseract_start_failed_text(r.error()));
    if (r->stopped) return {};  // another group failed first
    if (r->timed_out || r->exit_code != 0) return std::unexpected(ocr_exit_code_text());
    const std::string out = base + (pdf_ ? ".pdf" : ".txt");
    if (!path_exists(out)) return std::unexpected(ocr_output_missing_text());
    // The page images are no longer needed; only the recognised text stays until the join.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ".png") std::filesystem::remove(e.path(), ec);
    outputs_[g] = out;
    return {};
  }

  const std::string exe_, file_, language_;
  const bool pdf_;
  const std::string folder_;
  const Clock::time_point deadline_;
  std::vector<PageGroup> groups_;
  std::vector<std::string> outputs_;
  std::atomic<size_t> next_{0};
  std::stop_source stop_;
  std::mutex mu_;
  std::optional<std::pair<size_t, std::string>> failure_;
  std::exception_ptr fault_;
};

// Tesseract's text output separates pages with a form feed (before every page but the first).
std::expected<std::string, std::string> join_text(const std::vector<std::string>& parts) {
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto t = platform::read_file(parts[i]);
    if (!t) return std::unexpected(t.error());
    if (i > 0) all += '\f';
    all += *t;
  }
  return all;
}

std::expected<std::string, std::string> ocr_pdf(const std::string& exe, const std::string& file,
                                                const std::string& language, const std::string& format,
                                                const std::string& output_base) {
  const std::string out = ocr_output_path(output_base, format);
  const bool pdf_output = format == "searchable_pdf";
  auto tmp = PrivateFolder::temporary("pelvaro-ocr-");
  if (tmp.path.empty()) return std::unexpected(ocr_exit_code_text());
  auto parts = PdfRecognition(exe, file, language, pdf_output, tmp.path).run();
  if (!parts) return std::unexpected(parts.error());
  if (!pdf_output) {
    auto text = join_text(*parts);
    if (!text || !platform::write_file_atomic(out, *text)) return std::unexpected(ocr_output_missing_text());
    return out;
  }
  if (!overlay_text_layer(file, *parts, out)) return std::unexpected(ocr_output_missing_text());
  return out;
}

enum class InputKind { Empty, Pdf, Other };

// Whether the first bytes are those of an image format Tesseract reads.
bool image_signature(std::string_view h) {
  using namespace std::string_view_literals;
  auto starts = [&](std::string_view m) { return h.substr(0, m.size()) == m; };
  return starts("\x89PNG"sv) || starts("\xFF\xD8"sv) || starts("II*\0"sv) || starts("MM\0*"sv) || starts("BM"sv) ||
         starts("GIF8"sv) || (starts("RIFF"sv) && h.size() >= 12 && h.substr(8, 4) == "WEBP"sv) ||
         starts("\0\0\0\x0CjP"sv) || starts("\xFF\x4F\xFF\x51"sv) ||
         (h.size() >= 2 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7');
}

// An empty file holds nothing to recognise. A file that is a PDF, or is named like one and is no
// image, is read as a PDF: given to Tesseract it would be taken for a list of image names.
InputKind input_kind(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  if (!f) return InputKind::Other;  // Tesseract says what is wrong with it
  std::string head(16, '\0');
  f.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(f.gcount()));
  if (head.empty() && !platform::is_directory(file)) return InputKind::Empty;
  if (looks_like_pdf(file)) return InputKind::Pdf;
  if (extension_lower(file) == "pdf" && !image_signature(head)) return InputKind::Pdf;
  return InputKind::Other;
}

// An image: Tesseract writes into a private folder, and the output is put in place only when the
// run succeeded, so a failed run leaves nothing behind and an earlier file of the name untouched.
std::expected<std::string, std::string> ocr_image(const std::string& exe, const std::string& file,
                                                  const std::string& language, const std::string& format,
                                                  const std::string& output_base) {
  const std::string out = ocr_output_path(output_base, format);
  auto tmp = PrivateFolder::temporary("pelvaro-ocr-");
  if (tmp.path.empty()) return std::unexpected(ocr_exit_code_text());
  const std::string base = platform::native_join(tmp.path, "out");
  auto r = platform::run(tesseract_request(exe, tesseract_args(file, base, language, format), limits().run));
  if (!r) return std::unexpected(tesseract_start_failed_text(r.error()));
  if (r->timed_out || r->exit_code != 0) return std::unexpected(ocr_exit_code_text());
  const std::string made = ocr_output_path(base, format);
  if (!path_exists(made) || !place_output(made, out)) return std::unexpected(ocr_output_missing_text());
  return out;
}

}  // namespace

std::expected<void, std::string> overlay_text_layer(const std::string& original,
                                                    const std::vector<std::string>& text_layers,
                                                    const std::string& output) {
  auto doc = pdf::load(original);
  if (!doc) return std::unexpected(doc.error());
  // The copied text streams are read from the layers' files while writing: they stay open until then.
  std::vector<pdf::Doc> layers;
  try {
    std::vector<QPDFPageObjectHelper> tpages;
    for (const auto& path : text_layers) {
      auto layer = pdf::load(path);
      if (!layer) return std::unexpected(layer.error());
      for (auto& p : QPDFPageDocumentHelper(**layer).getAllPages()) tpages.push_back(p);
      layers.push_back(std::move(*layer));
    }
    QPDFPageDocumentHelper dh(**doc);
    dh.pushInheritedAttributesToPage();
    auto pages = dh.getAllPages();
    if (pages.size() != tpages.size()) return std::unexpected("the text layer's page count differs");
    for (size_t i = 0; i < pages.size(); ++i) {
      auto& page = pages[i];
      QPDFObjectHandle form = (*doc)->copyForeignObject(tpages[i].getFormXObjectForPage(false));
      QPDFObjectHandle dict = page.getObjectHandle();
      // Resources and their XObject table become this page's own before anything is added.
      QPDFObjectHandle res = dict.getKey("/Resources");
      res = res.isDictionary() ? res.shallowCopy() : QPDFObjectHandle::newDictionary();
      QPDFObjectHandle xo = res.getKey("/XObject");
      xo = xo.isDictionary() ? xo.shallowCopy() : QPDFObjectHandle::newDictionary();
      res.replaceKey("/XObject", xo);
      dict.replaceKey("/Resources", res);
      int suffix = 0;
      std::string name = res.getUniqueResourceName("/OcrText", suffix);
      xo.replaceKey(name, form);
      auto rect = page.getCropBox(false, false).getArrayAsRectangle();
      std::string place = page.placeFormXObject(form, name, rect, true, true, true);
      page.addPageContents(QPDFObjectHandle::newStream(doc->get(), "q\n"), true);
      page.addPageContents(QPDFObjectHandle::newStream(doc->get(), "Q\n" + place), false);
    }
  } catch (const std::exception& e) {
    return std::unexpected(pdf::describe(e));
  }
  return pdf::save(std::move(*doc), output);
}

std::expected<std::string, std::string> run_ocr(const std::string& file, const std::string& language,
                                                const std::string& format, const std::string& output_base,
                                                const std::optional<std::string>& tess_custom,
                                                const SearchSetup& setup) {
  auto t = detect_tesseract(tess_custom, setup);
  if (!t.found) return std::unexpected(tesseract_missing_text());
  if (language.find("vie") != std::string::npos && !t.vietnamese_ready)
    return std::unexpected(vietnamese_data_missing_text());

  const std::string out = ocr_output_path(output_base, format);
  // Tesseract would fail at once on a folder that is not there; so does this, before any work.
  std::string parent = platform::parent_of(out);
  if (!platform::is_directory(parent.empty() ? "." : parent))
    return std::unexpected(format == "searchable_pdf" ? ocr_output_missing_text() : ocr_exit_code_text());
  switch (input_kind(file)) {
    case InputKind::Empty: return std::unexpected(ocr_exit_code_text());
    case InputKind::Pdf: return ocr_pdf(*t.path, file, language, format, output_base);
    case InputKind::Other: break;
  }
  return ocr_image(*t.path, file, language, format, output_base);
}

}  // namespace pelvaro::engine
