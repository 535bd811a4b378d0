// The fit report of a run with a translation: each translated message that needs more
// pages or lines than the original, or draws a character the face lacks, goes to the log
// once, and on request to a file of .po references for the translator.
#pragma once
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "text/message.h"

namespace m32vn {

class RunTranslation;

class FitReport final : public FitWatcher {
 public:
  FitReport(const RunTranslation& translation, std::function<void(const std::string&)> log)
      : translation_(translation), log_(std::move(log)) {}
  void Message(const uint8_t* imageBase, uint32_t instruction, const MessageNeed& original,
               const MessageNeed& shown) override;
  // The report as .po references, one per message, each after a comment saying why.
  std::string Text() const;
  size_t size() const { return lines_.size(); }

 private:
  const RunTranslation& translation_;
  std::function<void(const std::string&)> log_;
  std::set<std::string> seen_;
  std::vector<std::pair<std::string, std::string>> lines_;  // context, why
};

}  // namespace m32vn
