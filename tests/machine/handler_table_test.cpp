// Every built handler, run on instructions made from its own signature (all operands,
// each optional tail left off, repeated operands none, once and twice, and every number
// out of range), consumes exactly the instruction: it reads nothing beyond it, and when
// the script goes on, CodePtr stands at its end. New rows of the table are covered without a line here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "machine/opcode_table.h"
#include "shell/assembly.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using Bytes = std::vector<uint8_t>;

void Word(Bytes& out, int32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}

// One operand of the kind. Jump targets point at the instruction's end, so that a jump
// taken or not leaves CodePtr in the same place; numbers are 1 (a slot, a count, a
// flag), variables v[100], strings a file the game folder has.
void Operand(Bytes& out, char kind, int32_t value, size_t& jumpAt) {
  switch (kind) {
    case 'V':
      out.push_back(0x01);
      Word(out, value);
      out.push_back(0x00);
      break;
    case 'R':
      out.push_back(0x02);
      Word(out, 100);
      out.push_back(0x00);
      break;
    case 'A':
      out.push_back(0x01);
      out.push_back(0x02);
      Word(out, 101);
      out.push_back(0x00);
      break;
    case 'S':
      for (char c : std::string("A.TXT")) out.push_back(static_cast<uint8_t>(c));
      out.push_back(0);
      break;
    case 'J':
      jumpAt = out.size();
      Word(out, 0);
      break;
    case 'D': Word(out, value); break;
    case 'H': Word(out, 0); break;
    case 'B': out.push_back(1); break;
    case 'Y': out.push_back(0); break;
    default: ADD_FAILURE() << "unknown operand kind " << kind;
  }
}

struct Form {
  Bytes bytes;
  std::string label;  // what was left off or repeated
};

// The instructions a signature allows: cut before each optional letter, and with every
// repeated letter present 0, 1 and 2 times.
std::vector<Form> FormsOf(uint16_t opcode, const SubcommandInfo* sub, std::string_view sig, int32_t value) {
  std::vector<Form> forms;
  auto build = [&](size_t cut, int repeats, std::string label) {
    Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), 0, 0};
    if (sub != nullptr) b.push_back(sub->number);
    std::vector<size_t> jumps;
    for (size_t i = 0; i < cut; ++i) {
      const char c = sig[i];
      if (c == '*') continue;
      const bool repeated = i + 1 < sig.size() && sig[i + 1] == '*';
      const char kind = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      for (int n = 0; n < (repeated ? repeats : 1); ++n) {
        size_t at = SIZE_MAX;
        Operand(b, kind, value, at);
        if (at != SIZE_MAX) jumps.push_back(at);
      }
    }
    const auto length = static_cast<uint16_t>(b.size());
    b[2] = static_cast<uint8_t>(length);
    b[3] = static_cast<uint8_t>(length >> 8);
    for (size_t at : jumps) std::memcpy(b.data() + at, &length, 2);
    forms.push_back({std::move(b), std::move(label)});
  };
  const bool hasRepeat = sig.find('*') != std::string_view::npos;
  // The other numbers once, in the full form, where there are numbers.
  if (value != 1) {
    if (sig.find_first_of("VvDd") != std::string_view::npos) build(sig.size(), 1, "values " + std::to_string(value));
    return forms;
  }
  for (int repeats : hasRepeat ? std::vector<int>{0, 1, 2} : std::vector<int>{1})
    build(sig.size(), repeats, "values " + std::to_string(value) + ", full, repeats " + std::to_string(repeats));
  for (size_t i = 0; i < sig.size(); ++i)
    if (sig[i] >= 'a' && sig[i] <= 'z')
      build(i, 1, "values " + std::to_string(value) + ", cut before operand " + std::to_string(i));
  return forms;
}

// Handlers whose purpose is to put CodePtr somewhere else than the next instruction
// even on a fresh image: computed jumps, and the closers of loops (their state words are
// 0, the image's start).
const std::set<std::string, std::less<>> kMovesCodePtr = {"goto_value", "gosub_value", "endwhile",         "loop",
                                                          "loop2",      "endfor",      "_restore_position"};

// Handlers that read image data where an operand points (a file name in a table, the
// _call_args_end that follows): the image's bounds, not the instruction's, limit them.
const std::set<std::string, std::less<>> kReadsAtItsTarget = {"on_gosub_text", "_call_args"};

struct Outcome {
  bool faulted = false;
  std::string fault;
  bool checked = false;  // the script went on, so CodePtr must be at the end
  uint32_t pc = 0;
};

// A fresh engine for each form, on a game folder shared by all of them.
Outcome RunOne(const OpcodeInfo& row, const Form& form, const test::TempDir& game) {
  HeadlessPlatform platform;
  platform.SetMaxTicks(1);
  platform.SetBoxPolicy(BoxPolicy::Ok);
  platform.SetBoxEcho([](const std::string&) {});
  std::unique_ptr<Engine> engine = AssembleEngine(platform, Configuration::Defaults());
  Engine& e = *engine;
  Outcome out;
  if (!StartEngine(e, game.path(), std::make_unique<ImageBuffer>(form.bytes))) {
    ADD_FAILURE() << row.name << ": the engine did not start";
    return out;
  }
  Machine& m = e.m;
  m.instructionStart = 0;
  m.pc = 4;  // as the dispatcher calls a handler: on its first operand
  m.currentOpcode = row.opcode;
  m.currentLength = static_cast<uint16_t>(form.bytes.size());
  Flow result = Flow::kContinue;
  try {
    result = row.handler(e);
  } catch (const ScriptFault& f) {
    out.faulted = true;
    out.fault = f.messageUtf8;
    return out;
  }
  out.checked = result != Flow::kStopped && !e.stopped();
  out.pc = m.pc;
  return out;
}

// The number every number operand takes: 1 (a slot, a count, a flag), or one that
// tables, channels and ranges refuse; a handler that refuses it and lets the script go
// on must still leave CodePtr at the instruction's end.
class HandlerTable : public ::testing::TestWithParam<int32_t> {};

TEST_P(HandlerTable, EveryHandlerConsumesExactlyItsSignature) {
  const int32_t value = GetParam();
  test::TempDir game;
  game.Write("A.TXT", std::string_view("line one\r\nline two\r\n"));
  size_t forms = 0, checked = 0;
  for (const OpcodeInfo* row : OpcodeTable::Get().all()) {
    if (row->handler == nullptr) continue;
    std::vector<std::pair<const SubcommandInfo*, std::string_view>> sigs;
    if (row->subcommands.empty()) {
      sigs.push_back({nullptr, row->operands});
    } else {
      for (const SubcommandInfo& sub : row->subcommands)
        if (sub.handler != nullptr) sigs.push_back({&sub, sub.operands});
    }
    for (auto [sub, sig] : sigs) {
      const std::string name = sub != nullptr && sub->name != nullptr ? sub->name : row->name;
      for (const Form& form : FormsOf(row->opcode, sub, sig, value)) {
        ++forms;
        // The splitter the tools and the trace use accepts every form the table allows.
        EXPECT_TRUE(SplitOperands(*row, form.bytes).has_value()) << name << " (" << form.label << ")";
        const Outcome o = RunOne(*row, form, game);
        EXPECT_TRUE(!o.faulted || kReadsAtItsTarget.contains(name))
            << name << " (" << form.label << ") read beyond its instruction: " << o.fault;
        if (!o.checked || kMovesCodePtr.contains(name)) continue;
        ++checked;
        EXPECT_EQ(o.pc, form.bytes.size())
            << name << " (" << form.label << ") left CodePtr inside or past its instruction";
      }
    }
  }
  // The table is large; most forms run to their end (and many refuse far numbers).
  EXPECT_GT(forms, value == 1 ? 400u : 300u);
  EXPECT_GT(checked, value == 1 ? forms / 2 : forms / 8);
}

INSTANTIATE_TEST_SUITE_P(Numbers, HandlerTable, ::testing::Values(1, 4, INT32_MIN, INT32_MAX), [](const auto& info) {
  return info.index == 0 ? std::string("one") : "far" + std::to_string(info.index);
});

}  // namespace
}  // namespace m32vn
