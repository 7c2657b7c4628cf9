/*
 * Turns each meter's rate into an allowance from a process-wide scale, and a passed meter into a
 * recorded cause and a thrown error. Each budget copies the scale when made, so set_scale reaches
 * only budgets made afterwards.
 */
#include "pdf/text_budget.h"

#include <atomic>
#include <cmath>

namespace pelvaro::pdf {

namespace {
std::atomic<double> g_scale{1.0};
constexpr uint64_t kMiB = uint64_t{1} << 20;
}  // namespace

// A zero, negative or NaN scale falls back to 1.
void TextBudget::set_scale(double scale) { g_scale = scale > 0 ? scale : 1.0; }
double TextBudget::scale() { return g_scale; }

TextBudget::TextBudget() : scale_(g_scale) {}

uint64_t TextBudget::limit(uint64_t rate) const {
  // For example, a fresh budget weighs 131072, so at scale 1 it allows 1,048,576 operators.
  return static_cast<uint64_t>(std::ceil(static_cast<double>(weight_) * static_cast<double>(rate) * scale_));
}

void TextBudget::fail(Meter m) {
  std::string what;
  switch (m) {
    // Integer division rounds the MiB count down.
    case Content: what = std::to_string(limit(kContentRate) / kMiB) + " MiB of decoded content"; break;
    case Text: what = std::to_string(limit(kTextRate) / kMiB) + " MiB of text"; break;
    case Operators: what = std::to_string(limit(kOperatorRate)) + " content operators"; break;
    case Glyphs: what = std::to_string(limit(kGlyphRate)) + " glyphs shown"; break;
  }
  // Kept before the throw so that spent() still names the cause afterwards.
  spent_ = "the document is too large to read: more than " + what;
  throw TextBudgetSpent(spent_);
}

}  // namespace pelvaro::pdf
