// The dialogs scripts build from texts of their own: text input, input with a default,
// two choices, a check box. Each runs in the modal-box sequence and ends the slice.
#include "dialogs/dialogs.h"
#include "machine/engine.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// The sub-commands' strings: as stored, or with an expand flag before each.
template <bool kExpand>
std::string Text(Machine& m) {
  // Without kExpand no flag is read, so these rows list a bare S for each text where the expanding
  // rows list VS. Reading a flag here would take the operand that belongs to the string.
  if (!kExpand) return m.ReadString();
  // The flag stands before its string in the operands, so it is read in a statement of its own
  // first. Reading both inside one call would leave their order to the compiler.
  const int32_t expand = m.ReadValue();
  const char* s = m.ReadString();
  // Any flag but 0 expands, negative values too; 0 copies the string as it is stored.
  return expand != 0 ? ExpandText(m, s) : std::string(s);
}

// One body serves three rows: plain input with flags, and default input with and without them. It
// only decodes operands into a request; EditStringInDialog runs the dialog and its Flow is
// returned unchanged. The reads must follow the row's signature letter by letter, since each one
// moves on to the next operand.
template <bool kExpand, DialogRequest::Kind kKind>
Flow InputDialog(Engine& e) {
  Machine& m = e.m;  // the library has stepped past the sub-command byte
  // Initialisers in one declaration run from left to right, so the four reads keep the script's
  // order: R, then V, V, V. The three values go on as the script gave them, with no range check
  // here.
  const int32_t var = m.ReadVarIndex(), s = m.ReadValue(), k = m.ReadValue(), size = m.ReadValue();
  DialogRequest d;
  d.kind = kKind;
  // With flags, each text from here on takes a V and an S. Plain input reads four pairs after
  // RVVV, twelve operands in all; default input reads six pairs, sixteen in all.
  d.title = Text<kExpand>(m);
  d.prompt = Text<kExpand>(m);
  // For default input this field carries the text that the default button puts in the edit field.
  // It comes between the prompt and the OK label, so moving this read would shift every label
  // after it.
  if (kKind == DialogRequest::Kind::DefaultInput) d.firstOption = Text<kExpand>(m);
  d.okText = Text<kExpand>(m);
  d.cancelText = Text<kExpand>(m);
  // Here the second option is the default button's own label, the last operand of the row.
  if (kKind == DialogRequest::Kind::DefaultInput) d.secondOption = Text<kExpand>(m);
  return EditStringInDialog(e, d, var, s, k, size);
}

// Two choices (the option chosen goes back on OK and on Cancel) or a check box (its state
// goes back on OK only).
template <bool kExpand, DialogRequest::Kind kKind>
Flow ChoiceDialog(Engine& e) {
  Machine& m = e.m;
  // Both are variable indices, not values: the first only receives the result, while the second
  // gives the starting state and may be written back.
  const int32_t var = m.ReadVarIndex(), state = m.ReadVarIndex();
  DialogRequest d;
  d.kind = kKind;
  d.title = Text<kExpand>(m);
  d.prompt = Text<kExpand>(m);
  d.firstOption = Text<kExpand>(m);
  // A check box has no second option and no cancel label, so it reads four texts where the
  // two-choice box reads six. Both fields then keep what a new DialogRequest holds.
  if (kKind == DialogRequest::Kind::Choice) d.secondOption = Text<kExpand>(m);
  d.okText = Text<kExpand>(m);
  if (kKind == DialogRequest::Kind::Choice) d.cancelText = Text<kExpand>(m);
  // A value other than 1 starts on the first option, or unchecked.
  d.choice = m.vars.Get(state) == 1 ? 1 : 0;
  // Cancel is the answer that stands unless the box reports another one.
  BoxResult r = BoxResult::Cancel;
  // The request is captured by reference because the user's selection comes back in its choice
  // field, which is read after the box closes.
  e.dialogs().Modal([&] { r = e.platform().ShowDialogBox(d); });
  const bool ok = r == BoxResult::Ok;
  // For two choices this write happens on Cancel too, so a variable that held 5 starts on the
  // first option and ends as 0 or 1 either way. A check box ticked and then cancelled leaves the
  // variable untouched.
  if (kKind == DialogRequest::Kind::Choice || ok) m.vars.Set(state, d.choice == 1 ? 1 : 0);
  // The result is written last, so it wins when a script names the same variable for both: second
  // option picked, then Cancel, leaves 0, not 1.
  m.vars.Set(var, ok ? 1 : 0);
  return Flow::kYield;
}

// The folder prompt: string variable n from byte p, at most size bytes; OK, browse and
// cancel.
Flow FolderDialog(Engine& e) {
  Machine& m = e.m;
  // The same four leading operands as InputDialog, read in the same order.
  const int32_t var = m.ReadVarIndex(), s = m.ReadValue(), k = m.ReadValue(), size = m.ReadValue();
  DialogRequest d;
  d.kind = DialogRequest::Kind::Folder;
  // The flagged form is fixed here because the only folder row has a V before each S. No button
  // labels are read, so those fields stay as a new DialogRequest has them.
  d.title = Text<true>(m);
  d.prompt = Text<true>(m);
  return EditStringInDialog(e, d, var, s, k, size);
}

// clang-format off
const SubcommandInfo kFolderRows[] = {
    {13, "_folder_dialog", "RVVVVSVS", &FolderDialog, {"res, n, p, size, e, caption, e, prompt", "Asks for a folder, editing a string variable", "res: a variable: gets 1 for OK, 0 for Cancel\nn: the string variable edited (it follows every change, also when cancelled)\np: the byte in it where the text starts, 0-255\nsize: the bytes kept at most, the closing 0 included, cut at the variable's end\ne: before each text: not 0 the text after it is expanded, 0 it is used as written\ncaption: the dialog's title\nprompt: the line above the field"}},
};
// clang-format on

using K = DialogRequest::Kind;

// clang-format off
const SubcommandInfo kRows[] = {
    {14, "_input_dialog_expand", "RVVVVSVSVSVS", &InputDialog<true, K::Input>, {"res, n, p, size, e, caption, e, prompt, e, oktext, e, canceltext", "Asks for a text in a dialog, texts expanded as flagged", "res: a variable: gets 1 for OK, 0 otherwise\nn: the string variable edited (it follows every change, also when cancelled)\np: the byte in it where the text starts, 0-255\nsize: the bytes kept at most, the closing 0 included, cut at the variable's end\ne: before each text: not 0 the text after it is expanded, 0 it is used as written\ncaption: the dialog's title\nprompt: the text above the field\noktext: the OK button's label\ncanceltext: the Cancel button's label"}},
    {17, "_choice2_dialog", "RRSSSSSS", &ChoiceDialog<false, K::Choice>, {"res, choice, caption, text, option1, option2, oktext, canceltext", "Asks a question with two answers", "res: a variable: gets 1 for OK, 0 otherwise\nchoice: a variable: the option that starts selected (1 the second, any other value the first); gets the one selected, 0 or 1, on OK and on Cancel\ncaption: the dialog's title\ntext: the question\noption1: the first option's label (0)\noption2: the second option's label (1)\noktext: the OK button's label\ncanceltext: the Cancel button's label"}},
    {18, "_choice2_dialog_expand", "RRVSVSVSVSVSVS", &ChoiceDialog<true, K::Choice>, {"res, choice, e1, s1, e2, s2, e3, s3, e4, s4, e5, s5, e6, s6", "Asks a question with two answers, texts expanded as flagged", "res: a variable: gets 1 for OK, 0 otherwise\nchoice: a variable: the option that starts selected (1 the second, any other value the first); gets the one selected, 0 or 1, on OK and on Cancel\ne1: not 0 s1 is expanded, 0 it is used as written\ns1: the dialog's title\ne2: not 0 s2 is expanded, 0 it is used as written\ns2: the question\ne3: not 0 s3 is expanded, 0 it is used as written\ns3: the first option's label (0)\ne4: not 0 s4 is expanded, 0 it is used as written\ns4: the second option's label (1)\ne5: not 0 s5 is expanded, 0 it is used as written\ns5: the OK button's label\ne6: not 0 s6 is expanded, 0 it is used as written\ns6: the Cancel button's label"}},
    {19, "_default_input_dialog", "RVVVSSSSSS", &InputDialog<false, K::DefaultInput>, {"res, n, p, size, caption, prompt, defaulttext, oktext, canceltext, defaultbuttontext", "Asks for a text with a default button", "res: a variable: gets 1 for OK, 0 otherwise\nn: the string variable edited (it follows every change, also when cancelled)\np: the byte in it where the text starts, 0-255\nsize: the bytes kept at most, the closing 0 included, cut at the variable's end\ncaption: the dialog's title\nprompt: the text above the field\ndefaulttext: the text the default button puts in the field\noktext: the OK button's label\ncanceltext: the Cancel button's label\ndefaultbuttontext: the default button's label"}},
    {20, "_default_input_dialog_expand", "RVVVVSVSVSVSVSVS", &InputDialog<true, K::DefaultInput>, {"res, n, p, size, e1, s1, e2, s2, e3, s3, e4, s4, e5, s5, e6, s6", "Asks for a text with a default button, texts expanded as flagged", "res: a variable: gets 1 for OK, 0 otherwise\nn: the string variable edited (it follows every change, also when cancelled)\np: the byte in it where the text starts, 0-255\nsize: the bytes kept at most, the closing 0 included, cut at the variable's end\ne1: not 0 s1 is expanded, 0 it is used as written\ns1: the dialog's title\ne2: not 0 s2 is expanded, 0 it is used as written\ns2: the text above the field\ne3: not 0 s3 is expanded, 0 it is used as written\ns3: the text the default button puts in the field\ne4: not 0 s4 is expanded, 0 it is used as written\ns4: the OK button's label\ne5: not 0 s5 is expanded, 0 it is used as written\ns5: the Cancel button's label\ne6: not 0 s6 is expanded, 0 it is used as written\ns6: the default button's label"}},
    {21, "_check_dialog", "RRSSSS", &ChoiceDialog<false, K::Check>, {"res, check, caption, text, checktext, oktext", "Shows a message with a check box", "res: a variable: gets 1 for OK, 0 otherwise\ncheck: a variable: 1 starts checked, any other value unchecked; gets the box's state, 1 or 0, on OK only\ncaption: the dialog's title\ntext: the message\nchecktext: the check box's label\noktext: the one button's label"}},
    {22, "_check_dialog_expand", "RRVSVSVSVS", &ChoiceDialog<true, K::Check>, {"res, check, e1, s1, e2, s2, e3, s3, e4, s4", "Shows a message with a check box, texts expanded as flagged", "res: a variable: gets 1 for OK, 0 otherwise\ncheck: a variable: 1 starts checked, any other value unchecked; gets the box's state, 1 or 0, on OK only\ne1: not 0 s1 is expanded, 0 it is used as written\ns1: the dialog's title\ne2: not 0 s2 is expanded, 0 it is used as written\ns2: the message\ne3: not 0 s3 is expanded, 0 it is used as written\ns3: the check box's label\ne4: not 0 s4 is expanded, 0 it is used as written\ns4: the one button's label"}},
};
// clang-format on

}  // namespace

// This table and the folder one are returned under the same number, and their row numbers do not
// overlap: 13 there, 14 and 17 to 22 here. Both tables live at namespace scope, so they outlast
// the call.
SubcommandRows ScriptDialogRows() { return {0x0E2, kRows}; }
SubcommandRows FolderDialogRows() { return {0x0E2, kFolderRows}; }

}  // namespace m32vn
