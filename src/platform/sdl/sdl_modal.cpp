// The dialog layer over the picture, on Dear ImGui: message boxes, the game's dialogs and
// forms, the menu bar, the engine menu, popup menus and the debug windows, each run as a
// modal loop of its own frames.
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "base/cp932.h"
#include "platform/sdl/sdl_platform_impl.h"

namespace m32vn {

template <class T>
void SdlPlatform::RunModalLayer(std::optional<T>& done, T onQuit, int& selfClose, T onTimeout,
                                const std::function<void()>& frame) {
  if (quit_) {
    done = onQuit;
    return;
  }
  int frames = 0;
  if (modalFrameHook_) modalFrameHook_(frames++);
  frame();
  while (!done) {
    if (modalFrameHook_) modalFrameHook_(frames++);
    SDL_Event ev;
    const bool got = selfClose > 0 ? SDL_PollEvent(&ev) != 0 : SDL_WaitEventTimeout(&ev, 500) != 0;
    if (got) {
      ImGui::SetCurrentContext(imgui_);
      ImGui_ImplSDL2_ProcessEvent(&ev);
      TrackPointer(ev);
      if (ev.type == SDL_QUIT) {
        quit_ = true;
        done = onQuit;
        break;
      }
      if (ev.type == SDL_WINDOWEVENT) PlaceByFrame();
    }
    frame();
    if (selfClose > 0 && --selfClose == 0 && !done) done = onTimeout;
    if (selfClose > 0) SDL_Delay(10);
  }
}

BoxResult SdlPlatform::ShowBox(const BoxRequest& box) {
  if (auto answer = replay_ ? replay_->TakeAnswer(std::max(passes_, ClockPass())) : std::nullopt) {
    std::fprintf(stderr, "%s\n", BoxEchoLine(box, *answer).c_str());
    return *answer;
  }
  // In the window every box is the dialog layer's, in the IPA face the engine's
  // Japanese needs (SDL's own box draws with the desktop's core fonts, which hold
  // none); only a box before the window exists is SDL's.
  const BoxResult answer = imgui_ != nullptr && renderer_ != nullptr ? LayerBox(box) : SystemBox(box);
  // Every box is on stderr too, so a terminal or a bug report keeps what it said.
  std::fprintf(stderr, "%s\n", BoxEchoLine(box, answer).c_str());
  return answer;
}

void SdlPlatform::Redraw(const DialogRequest* dialog, std::optional<BoxResult>* closed) {
  if (renderer_ == nullptr) return;
  framesOwed_ = std::max(0, framesOwed_ - 1);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  DrawPicture(PictureRect());
  DrawDialogLayer(dialog, closed);
  SDL_RenderPresent(renderer_);
}

ui::PictureTexture SdlPlatform::Pictures() {
  return [this](const MenuBarItem& it) -> void* {
    auto found = pictures_.find(&it);
    if (found != pictures_.end()) return found->second;
    return pictures_[&it] = TextureOf(it);
  };
}

SDL_Texture* SdlPlatform::TextureOf(const MenuBarItem& it) {
  SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, it.pictureWidth,
                                     it.pictureHeight);
  if (t != nullptr) {
    std::vector<uint32_t> argb(it.picture.size());
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | it.picture[i];
    SDL_UpdateTexture(t, nullptr, argb.data(), it.pictureWidth * 4);
  }
  return t;
}

void SdlPlatform::ForgetPictures() {
  for (auto& [item, texture] : pictures_)
    if (texture != nullptr) SDL_DestroyTexture(texture);
  pictures_.clear();
  for (auto& [n, texture] : slotPictures_)
    if (texture != nullptr) SDL_DestroyTexture(texture);
  slotPictures_.clear();
}

bool SdlPlatform::MenuOpen() const {
  return imgui_ != nullptr && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void SdlPlatform::StartDialogLayer() {
  if (imgui_ != nullptr) return;
  IMGUI_CHECKVERSION();
  imgui_ = ImGui::CreateContext();
  fontsReleased_ = false;
  ImGui::SetCurrentContext(imgui_);
  // "ＭＳ Ｐゴシック" 9 points on a 96 dpi screen.
  ui::SetUp(12.0f);
  ImGui_ImplSDL2_InitForSDLRenderer(window_);
  ImGui_ImplSDLRenderer_Init(renderer_);
}

void SdlPlatform::StopDialogLayer() {
  if (imgui_ == nullptr) return;
  ImGui::SetCurrentContext(imgui_);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(imgui_);
  imgui_ = nullptr;
}

void SdlPlatform::DrawDialogLayer(const DialogRequest* dialog, std::optional<BoxResult>* closed) {
  if (imgui_ == nullptr) return;
  ImGui::SetCurrentContext(imgui_);
  ImGui_ImplSDLRenderer_NewFrame();
  if (!fontsReleased_) {
    // The first frame has put the font atlas into a texture: its pixels on our side
    // and the font file read to build it (some 16 MB for the Japanese glyphs) are no
    // longer needed while this layer lives.
    ImGui::GetIO().Fonts->ClearTexData();
    ImGui::GetIO().Fonts->ClearInputData();
    fontsReleased_ = true;
  }
  // While a dialog, a form or a popup menu is open the bar and the debug windows are
  // drawn but take nothing.
  const bool modal = dialog != nullptr || form_ != nullptr || popup_ != nullptr || box_ != nullptr;
  // A controller moves between the layer's controls while one of them is open; the
  // rest of the time its buttons are the game's. The backend reads the controller as the
  // frame begins, so the switch comes first.
  ImGuiIO& io = ImGui::GetIO();
  if (modal || engineMenu_ != EngineMenu::kClosed || layerPopup_) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  ImGui_ImplSDL2_NewFrame();
  // The pointer is where its last event put it: the backend's own reading of the
  // desktop's pointer can lag behind the events (it is not refreshed for every kind of
  // motion), and then nothing under the pointer would light up.
  if (pointerKnown_) ImGui::GetIO().MousePos = ImVec2(pointerX_, pointerY_);
  ImGui::NewFrame();
  const int picked = ui::DrawMenuBar(bar_, altKey_, Pictures());
  altKey_ = 0;
  if (picked >= 0 && !modal) picked_.push_back(picked);
  std::vector<InputEvent> debugActions;
  ui::DrawDebugWindows(debugView_, debugUi_, debugActions, BarHeight());
  if (!modal) debugEvents_.insert(debugEvents_.end(), debugActions.begin(), debugActions.end());
  if (box_ != nullptr) boxClosed_ = ui::DrawMessageBox(*box_, boxState_);
  else if (dialog != nullptr) *closed = ui::DrawDialog(*dialog, dialogState_);
  else if (form_ != nullptr) formClosed_ = ui::DrawForm(*form_, formState_);
  else if (popup_ != nullptr) popupPick_ = ui::DrawPopupMenu(*popup_, popupX_, popupY_, popupFrame_++, Pictures());
  else DrawEngineMenu();
  // A menu of the bar (or the engine menu) open: the controller moves in it.
  layerPopup_ = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

void SdlPlatform::DrawEngineMenu() {
  if (engineMenu_ == EngineMenu::kToOpen) {
    ImGui::OpenPopup("m32vn");
    engineMenu_ = EngineMenu::kOpen;
  }
  if (engineMenu_ == EngineMenu::kClosed || !ImGui::BeginPopup("m32vn")) {
    engineMenu_ = EngineMenu::kClosed;
    return;
  }
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (ImGui::MenuItem("Full screen", "F11", full)) ToggleFullScreen();
  if (ImGui::BeginMenu("Window scale", !full)) {
    // The scale the picture is shown at now is marked; a size the desktop cannot hold
    // is fitted to it as the game's own sizes are.
    const PixelRect shown = PictureRect();
    for (int k : {1, 2, 3}) {
      const bool current = shown.w == width_ * k && shown.h == height_ * k;
      if (ImGui::MenuItem((std::to_string(k * 100) + "%").c_str(), nullptr, current))
        FitWindow(width_ * k, height_ * k);
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Filter")) {
    for (ScaleFilter f : {ScaleFilter::Sharp, ScaleFilter::Nearest, ScaleFilter::Linear, ScaleFilter::Integer})
      if (ImGui::MenuItem(ScaleFilterName(f), nullptr, options_.filter == f)) {
        options_.filter = f;
        ApplyFilter();
      }
    ImGui::EndMenu();
  }
  int volume = masterVolume();
  ImGui::SetNextItemWidth(120.0f);
  if (ImGui::SliderInt("Volume", &volume, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp)) SetMasterVolume(volume);
  DrawDebugWindowsMenu();
  if (ImGui::MenuItem("Text hook", nullptr, textHookOn())) SetTextHookOn(!textHookOn());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Each page of text to the --texthook file, or to standard output");
  if (!playerMenu_.empty()) ImGui::Separator();
  for (const PlayerMenuItem& it : playerMenu_)
    if (ImGui::MenuItem(it.label.c_str(), it.shortcut.empty() ? nullptr : it.shortcut.c_str(),
                        it.checkable && it.checked))
      playerPicks_.push_back({InputKind::Player, static_cast<int>(it.command), it.arg});
  ImGui::Separator();
  if (ImGui::MenuItem("Screenshot")) Screenshot();
  DrawPlayerSlots();
  ImGui::Separator();
  if (ImGui::MenuItem("Quit")) quit_ = true;
  ImGui::EndPopup();
}

void SdlPlatform::SetPlayerSlots(const std::vector<MenuBarItem>& slots) {
  for (auto& [n, texture] : slotPictures_)
    if (texture != nullptr) SDL_DestroyTexture(texture);
  slotPictures_.clear();
  slots_ = slots;
}

void SdlPlatform::DrawPlayerSlots() {
  if (slots_.empty()) return;
  auto pick = [this](PlayerCommand c, int slot) {
    playerPicks_.push_back({InputKind::Player, static_cast<int>(c), slot});
  };
  ImGui::Separator();
  for (const bool load : {false, true}) {
    if (!ImGui::BeginMenu(load ? "Quick load" : "Quick save")) continue;
    for (const MenuBarItem& s : slots_) {
      if (ImGui::MenuItem(s.text.c_str(), nullptr, false, !load || s.enabled))
        pick(load ? PlayerCommand::QuickLoad : PlayerCommand::QuickSave, s.id);
      if (ImGui::IsItemHovered() && !s.picture.empty())
        if (SDL_Texture* t = SlotPicture(s)) {
          ImGui::BeginTooltip();
          ImGui::Image(t, ImVec2(static_cast<float>(s.pictureWidth), static_cast<float>(s.pictureHeight)));
          ImGui::EndTooltip();
        }
    }
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("Page back", "F7")) pick(PlayerCommand::StepBack, -1);
  if (ImGui::MenuItem("Page forward", "F8")) pick(PlayerCommand::StepForward, -1);
  if (ImGui::MenuItem("Record", nullptr, recordingOn())) pick(PlayerCommand::Record, -1);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip(recordingOn() ? "Stop recording the input"
                                    : "Record the input from here on, to replay it (a bug report)");
}

SDL_Texture* SdlPlatform::SlotPicture(const MenuBarItem& s) {
  auto found = slotPictures_.find(s.id);
  if (found != slotPictures_.end()) return found->second;
  return slotPictures_[s.id] = TextureOf(s);
}

void SdlPlatform::DrawDebugWindowsMenu() {
  if (!ImGui::BeginMenu("Debug windows")) return;
  static constexpr struct {
    const char* label;
    char letter;
  } kWindows[] = {{"Log (DebWin)", 'D'},
                  {"Files (FileWin)", 'F'},
                  {"Window slots (WinWin)", 'W'},
                  {"Variables (RegWin)", 'R'},
                  {"Palette", 'P'}};
  static constexpr int kViews[] = {kDebugLog, kDebugFiles, kDebugWindows, kDebugVariables, kDebugPalette};
  for (size_t i = 0; i < std::size(kWindows); ++i) {
    const std::string keys = std::string("Shift+") + kWindows[i].letter;
    if (ImGui::MenuItem(kWindows[i].label, keys.c_str(), debugView_.windows[kViews[i]].open)) {
      InputEvent down{InputKind::KeyDown, kWindows[i].letter};
      down.shift = 1;
      InputEvent up = down;
      up.kind = InputKind::KeyUp;
      debugEvents_.push_back(down);
      debugEvents_.push_back(up);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Opens or closes it while the game waits on a page or a choice");
  }
  ImGui::EndMenu();
}

bool SdlPlatform::EngineMenuKey(const SDL_KeyboardEvent& k) {
  if (k.keysym.sym != SDLK_F10) return false;
  if (k.type == SDL_KEYDOWN && k.repeat == 0)
    engineMenu_ = engineMenu_ == EngineMenu::kClosed ? EngineMenu::kToOpen : EngineMenu::kClosed;
  Invalidate();
  return true;
}

bool SdlPlatform::AccessKey(const SDL_KeyboardEvent& k) {
  if ((k.keysym.mod & KMOD_ALT) == 0 || k.keysym.sym < SDLK_a || k.keysym.sym > SDLK_z) return false;
  const char letter = static_cast<char>('A' + (k.keysym.sym - SDLK_a));
  for (const MenuBarItem& it : bar_) {
    char key = 0;
    ui::MenuLabel(it.text, &key);
    if (key == letter) {
      if (k.type == SDL_KEYDOWN) altKey_ = letter;
      return true;
    }
  }
  return false;
}

void SdlPlatform::OpenEngineMenu() {
  engineMenu_ = engineMenu_ == EngineMenu::kClosed ? EngineMenu::kToOpen : EngineMenu::kClosed;
  Redraw();
}

void SdlPlatform::OpenMenuBar() {
  if (bar_.empty()) return;
  altKey_ = ui::kFirstMenu;
  Redraw();
}

void SdlPlatform::SetMenuBar(const std::vector<MenuBarItem>& items) {
  const int before = BarHeight();
  ForgetPictures();
  bar_ = items;
  if (window_ == nullptr) return;
  if (BarHeight() != before && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
    int cw = 0, ch = 0;
    SDL_GetWindowSize(window_, &cw, &ch);
    SDL_SetWindowSize(window_, cw, std::max(1, ch + BarHeight() - before));
  }
  Redraw();
}

BoxResult SdlPlatform::ShowDialog(DialogRequest& d) {
  if (auto answer = replay_ ? replay_->TakeAnswer(std::max(passes_, ClockPass())) : std::nullopt) {
    if (auto typed = d.hasField() ? replay_->TakeText(std::max(passes_, ClockPass())) : std::nullopt;
        typed && *answer == BoxResult::Ok)
      d.text = CutToBytes(Utf8ToCp932(*typed), d.maxBytes);
    std::fprintf(stderr, "%s\n", DialogEchoLine(d, *answer).c_str());
    return *answer;
  }
  if (imgui_ == nullptr || renderer_ == nullptr) return BoxResult::Cancel;
  ui::BeginDialog(d, dialogState_);
  const bool typing = d.hasField();
  // The input method composes in place while the field has the keyboard.
  if (typing) SDL_StartTextInput();
  std::optional<BoxResult> closed;
  RunModalLayer(closed, BoxResult::Cancel, dialogFrames_, BoxResult::Ok, [&] { Redraw(&d, &closed); });
  if (typing) {
    SDL_StopTextInput();
    d.text = ui::FieldText(dialogState_);
  }
  d.choice = dialogState_.choice;
  std::fprintf(stderr, "%s\n", DialogEchoLine(d, *closed).c_str());
  return *closed;
}

BoxResult SdlPlatform::ShowForm(FormDialog& f) {
  if (imgui_ == nullptr || renderer_ == nullptr) return BoxResult::Cancel;
  form_ = &f;
  formState_ = {};
  formClosed_.reset();
  RunModalLayer(formClosed_, BoxResult::Cancel, dialogFrames_, BoxResult::Ok, [&] { Redraw(); });
  form_ = nullptr;
  std::fprintf(stderr, "%s\n", FormEchoLine(f, *formClosed_).c_str());
  return *formClosed_;
}

void SdlPlatform::SetDebugView(const DebugView& view) {
  debugView_ = view;
  debugAny_ =
      std::any_of(std::begin(view.windows), std::end(view.windows), [](const DebugWindowView& w) { return w.open; });
  Invalidate(1);
}

bool SdlPlatform::DebugWindowPlace(int window, int& left, int& top, int& width, int& height) {
  if (window < 0 || window >= kDebugViewCount || !debugUi_.places[window].known) return false;
  const ui::DebugUiState::Place& p = debugUi_.places[window];
  left = p.left;
  top = p.top;
  width = p.width;
  height = p.height;
  return true;
}

int32_t SdlPlatform::TrackPopupMenu(const std::vector<MenuBarItem>& items, int x, int y) {
  if (Replaying()) {
    // As the record went: its popup line, or a menu line the popup holds, or none.
    const uint64_t due = std::max(passes_, ClockPass());
    auto holds = [&items](int32_t id) { return MenuHoldsCommand(items, id); };
    int32_t picked = -1;
    if (auto pick = replay_->TakePopup(due)) picked = *pick != 0 && holds(*pick) ? *pick : -1;
    else if (auto line = replay_->TakeMenuLine(due, holds)) picked = *line;
    std::fprintf(stderr, "[popup] -> %d\n", picked);
    return picked;
  }
  if (imgui_ == nullptr || renderer_ == nullptr || items.empty()) return -1;
  // The point of the main window's client area, in the window's own coordinates.
  const PixelRect p = PictureRect();
  int ww = 1, wh = 1, ow = 1, oh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  popupX_ = (static_cast<float>(p.x) + static_cast<float>(x) * p.w / std::max(1, width_)) * ww / std::max(1, ow);
  popupY_ = (static_cast<float>(p.y) + static_cast<float>(y) * p.h / std::max(1, height_)) * wh / std::max(1, oh);
  popup_ = &items;
  popupFrame_ = 0;
  popupPick_.reset();
  RunModalLayer<int32_t>(popupPick_, -1, popupFrames_, -1, [&] { Redraw(); });
  popup_ = nullptr;
  ForgetPictures();  // the popup's items go; the bar's pictures are made again
  const int32_t picked = *popupPick_;
  Redraw();
  std::fprintf(stderr, "[popup] -> %d\n", picked);
  return picked;
}

BoxResult SdlPlatform::LayerBox(const BoxRequest& box) {
  const BoxResult escape = BoxButtonAnswers(box.buttons).back();
  box_ = &box;
  boxState_ = {};
  boxClosed_.reset();
  RunModalLayer(boxClosed_, escape, dialogFrames_, BoxButtonAnswers(box.buttons).front(), [&] { Redraw(); });
  box_ = nullptr;
  Invalidate(1);
  return *boxClosed_;
}

BoxResult SdlPlatform::SystemBox(const BoxRequest& box) {
  std::string title = Cp932ToUtf8(box.title), text = Cp932ToUtf8(box.text);
  const std::vector<BoxResult> answers = BoxButtonAnswers(box.buttons);
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (BoxResult r : answers) buttons.push_back({0, static_cast<int>(r), AnswerName(r)});
  // The first button takes Return, the last one Escape.
  buttons.front().flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  buttons.back().flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  SDL_MessageBoxData data{};
  switch (box.icon) {
    case BoxIcon::ByWarningFlag:
      data.flags = box.warningIcon ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
      break;
    case BoxIcon::Error: data.flags = SDL_MESSAGEBOX_ERROR; break;
    case BoxIcon::Warning: data.flags = SDL_MESSAGEBOX_WARNING; break;
    default: data.flags = SDL_MESSAGEBOX_INFORMATION; break;
  }
  data.window = window_;
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int pressed = -1;
  // No box could be shown: the safe answer, the one Escape gives.
  if (quit_ || SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return answers.back();
  return static_cast<BoxResult>(pressed);
}

}  // namespace m32vn
