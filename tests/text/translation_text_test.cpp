// A translator's plain text through the converter draws exactly those characters, the
// notation keeps escapes, and the engine's bytes come back unchanged through it.
#include "formats/translation_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "support/script_run.h"
#include "text/fixed_cells.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

struct Pages final : TextSink {
  std::string drawn;
  std::vector<std::string> items;
  void Page(const std::string& cp932) override { drawn += cp932; }
  void Choice(const std::vector<std::string>& cp932) override {
    for (const std::string& it : cp932) items.push_back(Cp932ToUtf8(it));
  }
};

// Every byte as \xHH, so that the assembler stores exactly these bytes.
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  char buf[8];
  for (char c : bytes) {
    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<uint8_t>(c));
    out += buf;
  }
  return out + "\"";
}

// String variable 3 holds "<3>" and cell 5 holds 42 in every run.
constexpr const char* kSetup =
    "let v[5], 42\n_strcpy 3, 0, \"<3>\"\nlet v[1020], 8\nlet v[1023], 0\n"
    "_set_text_area 0, 0, 0, 600, 400\n";

// What a message draws (the characters the layout puts on the page).
std::string Drawn(const std::string& engine) {
  Pages pages;
  auto run = test::StartFixed(std::string(kSetup) + "_mes 0, " + Quoted(engine) + "\nend");
  run.engine->text().sink = &pages;
  run.Continue(4);
  return Cp932ToUtf8(pages.drawn);
}

// What an expanded operand becomes (copied into string variable 1).
std::string Expanded(const std::string& engine) {
  auto run = test::RunScript(std::string(kSetup) + "_strcpy 1, 0, " + Quoted(engine) + "\nend");
  const Machine& m = run.engine->m;
  std::string out;
  for (int64_t at = m.strVars.ByteOffset(1); m.vars.GetByte(at) != 0; ++at)
    out += static_cast<char>(m.vars.GetByte(at));
  return Cp932ToUtf8(out);
}

std::string Engine(const std::string& notation, TextKind kind) {
  EncodedText t = NotationToEngineText(notation, kind);
  EXPECT_TRUE(t.ok) << notation;
  return t.engine;
}

// Plain text with every character the engine treats specially, in the places that
// matter: before escape letters, digits, dots, at the end.
const char* const kPlain[] = {
    "Now - a well-known and/or tricky | choice: 100$ or 50%?",
    "$A1 $S3 $P3.1 $D $n $. $? $$ $",
    "`3 `R5 ` `` x`",
    "a_b-c/d|e",
    "{$S3} is no escape here",  // written as {{$S3}
    "50$",
    "$-$/$_$|",
    "#-7 \\ ~",
};

TEST(TranslationText, PlainCharactersAreDrawnAsWritten) {
  for (std::string plain : kPlain) {
    if (plain.starts_with("{")) plain = "{" + plain;
    std::string want = plain.starts_with("{{") ? plain.substr(1) : plain;
    EXPECT_EQ(Drawn(Engine(plain, TextKind::kMessage)), want) << plain;
    EXPECT_EQ(Expanded(Engine(plain, TextKind::kExpanded)), want) << plain;
  }
}

// A choice item is expanded, not laid out: its "-" and "/" are characters.
TEST(TranslationText, ChoiceItemsShowAsWritten) {
  const std::string plain = "and/or - 100$ `3";
  Pages pages;
  auto run = test::StartFixed(std::string(kSetup) + "_clear_select\n_add_select_text 1, " +
                              Quoted(Engine(plain, TextKindOfCommand("_add_select_text"))) +
                              "\nlet v[20], 1\nSelect v[20], 3, 0, 0, 0, 300, 40\nend");
  run.engine->text().sink = &pages;
  run.Continue(3);
  EXPECT_EQ(pages.items, std::vector<std::string>{plain});
}

TEST(TranslationText, NotationKeepsEscapesAndVariables) {
  struct Case {
    const char* notation;
    const char* drawn;  // in a message
  } cases[] = {
      {"HP {$AR5}!", "HP 42!"},  {"{$S3}5", "<3>5"},  // the digit is not taken into the number
      {"{`3}{$AR5}7", "<3>427"}, {"a\nb{/}c{|}d{tab}e", "abcde"},
      {"{$C0=250}red", "red"},
  };
  for (const Case& c : cases) EXPECT_EQ(Drawn(Engine(c.notation, TextKind::kMessage)), c.drawn) << c.notation;
  // A line break is "-", the others their control bytes; a wait mark is $H0.
  EXPECT_EQ(Engine("a\nb{/}c{|}d{tab}e{wait}", TextKind::kMessage), "a-b/c|d_e$H0");
  EXPECT_EQ(NotationMarks("x{$S1}y{wait}\n{`2}{$.}", TextKind::kMessage),
            (std::vector<std::string>{"{$S1}", "{wait}", "{`2}"}));
}

TEST(TranslationText, OriginalsReadInTheNotation) {
  struct Case {
    const char* engine;
    TextKind kind;
    const char* notation;
  } cases[] = {
      {"\x82\xA0-\x82\xA2/x_y|z$H0$W500$S10", TextKind::kMessage,
       "\xE3\x81\x82\n\xE3\x81\x84{/}x{tab}y{|}z{wait}{$W500}{$S10}"},
      {"100$ or a-b", TextKind::kExpanded, "100$ or a-b"},
      {"$-$$x", TextKind::kMessage, "-$x"},
      {"$$A1", TextKind::kMessage, "{$}{$A1}"},
      {"{a}`3", TextKind::kExpanded, "{{a}{`3}"},
      {"a$S1b", TextKind::kRaw, "a$S1b"},
      {"\x7F\x80", TextKind::kRaw, "{x7F}{x80}"},
  };
  for (const Case& c : cases) EXPECT_EQ(EngineTextToNotation(c.engine, c.kind), c.notation) << c.engine;
}

TEST(TranslationText, EveryByteStringComesBackUnchanged) {
  const std::vector<std::string> pieces = {"$", "-", "/", "_", "|",        "`",        ".",    "?",  "A",
                                           "s", "P", "0", "5", "R",        "v",        "=",    "H",  "C",
                                           "b", "{", "}", " ", "\x82\xA0", "\x81\x60", "\x80", "\n", "x"};
  std::mt19937 rng(28);
  for (TextKind kind : {TextKind::kMessage, TextKind::kExpanded, TextKind::kRaw}) {
    for (int n = 0; n < 4000; ++n) {
      std::string s;
      for (int k = static_cast<int>(rng() % 9); k > 0; --k) s += pieces[rng() % pieces.size()];
      const std::string notation = EngineTextToNotation(s, kind);
      const EncodedText back = NotationToEngineText(notation, kind);
      ASSERT_TRUE(back.ok) << s;
      ASSERT_EQ(back.engine, s) << notation;
    }
  }
}

TEST(TranslationText, ACharacterCodePage932CannotHoldIsNamedWithItsColumn) {
  EncodedText t = NotationToEngineText("ok\nun café", TextKind::kMessage);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.badCharacter, "\xC3\xA9");
  EXPECT_EQ(t.line, 2u);
  EXPECT_EQ(t.column, 7u);
}

TEST(TranslationText, KindsByCommand) {
  EXPECT_EQ(TextKindOfCommand("_mes"), TextKind::kMessage);
  EXPECT_EQ(TextKindOfCommand("_mes_at_once"), TextKind::kMessage);
  EXPECT_EQ(TextKindOfCommand("_strcpy_raw"), TextKind::kRaw);
  EXPECT_EQ(TextKindOfCommand("_add_select_text"), TextKind::kExpanded);
}

}  // namespace
}  // namespace m32vn
