/*
 * Compares the room a shown message takes with what its original needs, and keeps misfits as pairs
 * of context and reason, which Text prints in the order they were found.
 */
#include "shell/fit_report.h"

#include "base/cp932.h"
#include "shell/run_translation.h"

namespace m32vn {

void FitReport::Message(const uint8_t* imageBase, uint32_t instruction, const MessageNeed& original,
                        const MessageNeed& shown) {
  std::string why;
  // Pages decide first and lines only break a tie: 1 page of 4 lines against 1 of 3 is reported, 1
  // of 4 against 2 of 3 is not.
  if (shown.pages > original.pages || (shown.pages == original.pages && shown.lines > original.lines)) {
    why = std::to_string(shown.pages) + (shown.pages == 1 ? " page" : " pages") + " and " +
          std::to_string(shown.lines) + " lines where the original needs " + std::to_string(original.pages) +
          (original.pages == 1 ? " page" : " pages") + " and " + std::to_string(original.lines) + " lines";
  }
  if (!shown.missing.empty()) {
    why += (why.empty() ? "" : "; ") + std::string("the face lacks \"") + Cp932ToUtf8(shown.missing) + "\"";
  }
  if (why.empty()) return;
  std::string context = translation_.ContextAt(imageBase, instruction);
  // A message without a context is dropped, and so is a repeated context, even with a new reason.
  if (context.empty() || !seen_.insert(context).second) return;
  if (log_) log_("fit: " + context + ": " + why);
  lines_.emplace_back(context, why);
}

std::string FitReport::Text() const {
  std::string out = "# The messages of this translation that need more room than the original\n";
  for (const auto& [context, why] : lines_) out += "# " + why + "\n#: " + context + "\n";
  return out;
}

}  // namespace m32vn
