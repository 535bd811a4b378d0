// The message box, the version box and the two text input dialogs, each through the
// modal-box sequence.
#include <algorithm>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "formats/file_layer.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"

namespace m32vn {

void MainWindowLink::FlushInput(Engine& e) { e.platform().FlushInput(); }
// Only the low 16 bits of the id are passed on, so -1 arrives as 65535.
void MainWindowLink::PostMenuCommand(Engine& e, int32_t id) { e.HandleInput({InputKind::Menu, id & 0xFFFF}); }

// Runs show through the engine's modal sequence and flushes input only after it returns, so what
// was queued while the box was up is dropped. link must be set.
void Dialogs::Modal(const std::function<void()>& show) {
  engine().RunModal(show);
  link->FlushInput(engine());
}

// Splits the bytes before the first NUL into lines at CR, LF or CR LF. The first line goes to
// first, even when blank, and the next line that is not blank goes to second. An output with no
// line for it keeps the caller's value, which is how the defaults of ShowVersionBox survive a
// short or empty file.
void ReadVersionText(std::string_view bytes, std::string& first, std::string& second) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'n') {
      // The two characters \n written out in the file break the line within the same entry, so
      // "a\nb" stays one line of the result.
      lines.back() += '\n';
      ++i;
    } else {
      // The cast keeps bytes from 0x80 up, the double-byte text, from comparing as negative and
      // turning into spaces.
      lines.back() += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? ' ' : c;
    }
  }
  if (bytes.empty()) return;
  first = lines[0];
  auto next = std::find_if(lines.begin() + 1, lines.end(), [](const std::string& l) { return !l.empty(); });
  if (next != lines.end()) second = *next;
}

void Dialogs::ShowVersionBox() {
  Engine& e = engine();
  DialogRequest d;
  d.kind = DialogRequest::Kind::Version;
  d.title = Sjis("ﾊﾞｰｼﾞｮﾝ情報");
  // Without a version file the box names the game and this engine.
  d.text = e.config()[kCfgCaption];
  d.secondLine = "m32vn " M32VN_VERSION;
  const std::string& name = e.config()[kCfgVersionFile];
  // An empty name, or one that starts with a control byte, counts as no version file.
  if (!name.empty() && static_cast<unsigned char>(name[0]) >= 0x20 && e.files().ExistFile(name)) {
    std::string bytes(512, '\0');
    size_t loaded = 0;
    if (e.files().LoadFileData(name, std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), 0, 512,
                               &loaded)) {
      // Cut to what was loaded, so that ReadVersionText sees only bytes of the file.
      bytes.resize(loaded);
      ReadVersionText(bytes, d.text, d.secondLine);
    }
  }
  e.platform().ShowDialogBox(d);
}

namespace {

Flow MessageBox(Engine& e) {
  Machine& m = e.m;
  // Operands are read in the order of the opcode's "RVS" signature; the text is read last, inside
  // the braces below, which evaluate from left to right.
  const int32_t var = m.ReadVarIndex(), type = m.ReadValue();
  BoxRequest box{e.config()[kCfgCaption], ExpandText(m, m.ReadString()), BoxButtonsOfType(type), false,
                 BoxIconOfType(type)};
  // Stays Cancel unless the callback sets it.
  BoxResult r = BoxResult::Cancel;
  e.dialogs().Modal([&] { r = e.platform().ShowMessageBox(box); });
  m.vars.Set(var, static_cast<int32_t>(r));
  return Flow::kContinue;
}

Flow VersionBox(Engine& e) {
  e.dialogs().Modal([&] { e.dialogs().ShowVersionBox(); });
  return Flow::kYield;
}

}  // namespace

// Fills d.text from string variable s starting at byte k, shows the dialog, writes the text back
// and sets var to 1 for OK or 0 otherwise. A bad s or k returns before the dialog opens and leaves
// both variables untouched.
Flow EditStringInDialog(Engine& e, DialogRequest& d, int32_t var, int32_t s, int32_t k, int32_t length) {
  Machine& m = e.m;
  const std::optional<int64_t> base = StrVarStart(e, s);
  if (!base) return Flow::kStopped;
  if (k < 0 || k >= kStrVarBytes) return RefuseNumber(e, " の文字位置が異常です", k);
  // Room counts the closing NUL. With k 250 and length 20 it is 6, so at most 5 bytes of text go
  // to 250-254 and the NUL lands on 255 at the latest. A length of 0 or less gives no room: the
  // dialog still opens, but nothing is written back.
  const int64_t room = std::clamp<int64_t>(length, 0, kStrVarBytes - k);
  const int64_t start = *base + k;
  d.maxBytes = room > 0 ? static_cast<size_t>(room - 1) : 0;
  d.text.clear();
  for (size_t i = 0; i < d.maxBytes; ++i) {
    const uint8_t b = m.vars.GetByte(start + static_cast<int64_t>(i));
    if (b == 0) break;
    d.text += static_cast<char>(b);
  }
  // The byte limit can fall between the two bytes of a character; this drops the half that was
  // read.
  d.text = CutToBytes(d.text, d.maxBytes);
  if (d.kind == DialogRequest::Kind::Folder) {
    if (d.cancelText.empty()) d.cancelText = Sjis("ｷｬﾝｾﾙ");
    if (GameFolders* f = e.dialogs().folders) {
      d.drives = f->Roots();
      // The pointer is captured by value because f is out of scope by the time the dialog calls
      // this.
      d.subfolders = [f](const std::string& folder, std::vector<std::string>& names) {
        return f->Subfolders(folder, names);
      };
    }
  }
  BoxResult r = BoxResult::Cancel;
  e.dialogs().Modal([&] { r = e.platform().ShowDialogBox(d); });
  // The field is the variable while the dialog is open: a cancelled dialog keeps what
  // was typed, as the variable did.
  if (room > 0) {
    // Cut again, since the dialog may have changed d.text; the loop and the NUL below rely on it
    // being at most room - 1 bytes.
    const std::string text = CutToBytes(d.text, d.maxBytes);
    for (size_t i = 0; i < text.size(); ++i)
      m.vars.SetByte(start + static_cast<int64_t>(i), static_cast<uint8_t>(text[i]));
    m.vars.SetByte(start + static_cast<int64_t>(text.size()), 0);
  }
  m.vars.Set(var, r == BoxResult::Ok ? 1 : 0);
  return Flow::kYield;
}

namespace {

// The text dialogs edit string variable s from byte k, at most length - 1 bytes and a
// NUL, never beyond the end of the variable's 256 bytes.
Flow TextDialog(Engine& e, DialogRequest::Kind kind) {
  Machine& m = e.m;
  const int32_t var = m.ReadVarIndex(), s = m.ReadValue(), k = m.ReadValue(), length = m.ReadValue();
  DialogRequest d;
  d.kind = kind;
  d.title = m.ReadString();
  d.prompt = m.ReadString();
  // Only the input box has these two strings among its operands; reading them for the folder box
  // would run past its "RVVVSS".
  if (kind == DialogRequest::Kind::Input) {
    d.okText = m.ReadString();
    d.cancelText = m.ReadString();
  }
  return EditStringInDialog(e, d, var, s, k, length);
}

Flow FolderBox(Engine& e) { return TextDialog(e, DialogRequest::Kind::Folder); }
Flow InputBox(Engine& e) { return TextDialog(e, DialogRequest::Kind::Input); }

// clang-format off
const OpcodeInfo kRows[] = {
    {0x033, "_message_box", "RVS", &MessageBox, {"result, type, text", "Shows a message box and stores the button chosen", "result: a variable: gets the button pressed: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No\ntype: low 4 bits the buttons (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel), next 4 bits the icon (0x10 error, 0x20 question, 0x30 warning, 0x40 information)\ntext: expanded; the box's caption is the game's"}},
    {0x04B, "_version_box", "", &VersionBox, {"", "Shows the version box"}},
    {0x04C, "_folder_box", "RVVVSS", &FolderBox, {"result, s, k, length, caption, prompt", "Asks for a folder in a dialog, editing a string variable", "result: a variable: gets 1 for OK, 0 for Cancel\ns: the string variable edited (it follows every change, also when cancelled)\nk: the byte in it where the text starts, 0-255\nlength: the bytes kept at most, the closing 0 included, cut at the variable's end\ncaption: the dialog's title, as written\nprompt: the line above the field, as written"}},
    {0x04D, "_input_box", "RVVVSSSS", &InputBox, {"result, s, k, length, caption, prompt, ok_text, cancel_text", "Asks for a text in a dialog, editing a string variable", "result: a variable: gets 1 for OK, 0 otherwise\ns: the string variable edited (it follows every change, also when cancelled)\nk: the byte in it where the text starts, 0-255\nlength: the bytes kept at most, the closing 0 included, cut at the variable's end\ncaption: the dialog's title, as written\nprompt: the line above the field, as written\nok_text: the OK button's label\ncancel_text: the Cancel button's label"}},
};
// clang-format on

}  // namespace

// The span points at a static table, so it stays valid for the whole run.
std::span<const OpcodeInfo> ModalBoxOpcodes() { return kRows; }

}  // namespace m32vn
