// Scripts run with the text laid out in fixed 16-pixel cells that draw nothing (a
// double-byte character 16 x 16, a single byte 8 x 16, plus the style extras), so that
// layout tests give exact positions whatever fonts the machine has.
#pragma once
#include <string>

#include "support/script_run.h"
#include "text/text_system.h"

namespace m32vn::test {

inline ScriptRun StartFixed(const std::string& source, const RunSettings& settings = {}) {
  ScriptRun run = StartScript(source, settings);
  run.engine->text().UseFixedCells(true);
  return run;
}

}  // namespace m32vn::test
