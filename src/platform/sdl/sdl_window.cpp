// The window: its picture scaled into it, full screen, its place on the desktop, and the
// desktop's metrics as the game asks for them.
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "base/cp932.h"
#include "platform/png_writer.h"
#include "platform/sdl/sdl_platform_impl.h"
#include "platform/sdl/sdl_renderer_choice.h"

namespace m32vn {
namespace {

// The frame thickness assumed before the desktop has said what it draws.
constexpr FrameBorders kUsualBorders{32, 4, 4, 4};

}  // namespace

// Sizes come from the renderer's output, so w and h are in output pixels with the bar and black
// bars included, not in the game's pixels. Rows are packed with no padding, hence the pitch of w *
// 4. w and h may already be set when the read itself fails.
bool SdlPlatform::ReadPixels(std::vector<uint32_t>& argb, int& w, int& h) {
  if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return false;
  argb.assign(static_cast<size_t>(w) * h, 0);
  return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4) == 0;
}

// A false return leaves set whatever was made so far; CloseMainWindow tests each handle before it
// destroys it.
bool SdlPlatform::OpenMainWindow(const std::string& caption, int width, int height) {
  // Kept in CP932 as given, because FindWindow compares it with CP932 names; only the title handed
  // to SDL is converted.
  caption_ = caption;
  width_ = width;
  height_ = height;
  // The product is taken in 64 bits and clamped before the cast, so a large size or scale cannot
  // overflow an int. 640 at 150 percent gives 960. The bar's height is added after scaling and so
  // is not scaled itself.
  const int64_t w = int64_t{width} * options_.scalePercent / 100, h = int64_t{height} * options_.scalePercent / 100;
  const PixelRect place = Placement(static_cast<int>(std::clamp<int64_t>(w, 1, 16384)),
                                    static_cast<int>(std::clamp<int64_t>(h, 1, 16384)) + BarHeight(), kUsualBorders);
  // Hidden until the renderer, texture and full screen are settled. High DPI lets the renderer's
  // output have more pixels than the window has units, which is why PictureRect, GetClientOrigin
  // and ToSurface convert between the two.
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
  window_ = SDL_CreateWindow(Cp932ToUtf8(caption).c_str(), place.x, place.y, place.w, place.h, flags);
  if (window_ == nullptr) return false;
  renderer_ = CreateWindowRenderer(window_);
  if (renderer_ == nullptr) return false;
  if (!NewTexture(width, height)) return false;
  if (options_.fullscreen) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowWindow(window_);
  // The first frame goes up at once, before the dialog layer has made its font (the
  // Japanese glyphs take a while); the next frame has the bar. The desktop tells the
  // frame it drew a moment later (or never, without a window manager); the window is
  // placed by its real frame then (PlaceByFrame), not waited for here.
  framePlaced_ = false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  StartDialogLayer();
  Redraw();
  return true;
}

// Textures go before the renderer that owns them, and the renderer before its window: destroying a
// renderer frees its textures, so their pointers would dangle. Clearing the pointers makes the
// null tests elsewhere hold, and Present does nothing afterwards.
void SdlPlatform::CloseMainWindow() {
  ForgetPictures();
  StopDialogLayer();
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  sharp_ = nullptr;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

// argb_ keeps the whole picture between calls; a frame overwrites just its dirty rectangle there,
// and that part is uploaded. A negative dirty width or height means the whole frame.
void SdlPlatform::Present(const Frame& f) {
  if (renderer_ == nullptr || f.width <= 0 || f.height <= 0) return;
  int x0 = 0, y0 = 0, w = f.width, h = f.height;
  if (texture_ == nullptr || f.width != width_ || f.height != height_) {
    // A new size (the scale or the display mode changed): a new texture, all of it new.
    if (!NewTexture(f.width, f.height)) return;
  } else if (f.dirtyWidth >= 0 && f.dirtyHeight >= 0) {
    // Cuts the rectangle to the frame, so the copy below stays inside both buffers. In a frame 640
    // wide, dirtyX 600 with dirtyWidth 100 leaves x0 = 600 and w = 40.
    x0 = std::clamp(f.dirtyX, 0, f.width);
    y0 = std::clamp(f.dirtyY, 0, f.height);
    w = std::clamp(f.dirtyWidth, 0, f.width - x0);
    h = std::clamp(f.dirtyHeight, 0, f.height - y0);
  }
  // An empty rectangle also skips Redraw, so nothing is presented for it.
  if (w == 0 || h == 0) return;
  for (int y = y0; y < y0 + h; ++y) {
    uint32_t* dst = argb_.data() + static_cast<size_t>(y) * width_;
    if (f.bitsPerPixel == 32) {
      const uint32_t* src = reinterpret_cast<const uint32_t*>(f.pixels + static_cast<size_t>(y) * f.stride);
      // The top byte is forced to opaque, whatever the source holds there.
      for (int x = x0; x < x0 + w; ++x) dst[x] = 0xFF000000u | src[x];
    } else {
      for (int x = x0; x < x0 + w; ++x) dst[x] = 0xFF000000u | FramePixel(f, x, y);
    }
  }
  // One upload of the changed rectangle per frame.
  SDL_Rect r{x0, y0, w, h};
  // The source pointer is the rectangle's first pixel, but the pitch is a full picture row, since
  // argb_ holds complete rows.
  SDL_UpdateTexture(texture_, &r, argb_.data() + static_cast<size_t>(y0) * width_ + x0, width_ * 4);
  Redraw();
}

bool SdlPlatform::SetFullScreen(bool on) {
  if (window_ == nullptr) return false;
  return SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

std::vector<DisplayMode> SdlPlatform::DisplayModes() {
  std::vector<DisplayMode> out;
  // A negative count, SDL's error value, skips the loop and so ends in the base class's list.
  const int n = SDL_GetNumDisplayModes(Display());
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(Display(), i, &m) != 0) continue;
    // SDL counts 24 bits for formats that hold 8 bits per colour in a 32-bit pixel; those are
    // listed as 32.
    out.push_back(
        {m.w, m.h,
         static_cast<int>(SDL_BITSPERPIXEL(m.format)) == 24 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format)),
         m.refresh_rate});
  }
  if (out.empty()) return Platform::DisplayModes();
  return out;
}

DisplayMode SdlPlatform::CurrentDisplayMode() {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(Display(), &m) != 0) return Platform::CurrentDisplayMode();
  return {m.w, m.h, 32, m.refresh_rate};
}

void SdlPlatform::GetDesktopSize(int& width, int& height) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(Display(), &mode) != 0) return Platform::GetDesktopSize(width, height);
  width = mode.w;
  height = mode.h;
}

bool SdlPlatform::GetClientOrigin(int window, int& x, int& y) {
  if (window != 0 || window_ == nullptr) return false;
  SDL_GetWindowPosition(window_, &x, &y);
  // The game's client area is the picture: below the menu bar, inside any black bars.
  const PixelRect p = PictureRect();
  int ww = 1, wh = 1, ow = 1, oh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  // PictureRect is in output pixels, the window's position in window units. With an output 2000
  // wide for a window of 1000, p.x = 100 adds 50.
  x += p.x * ww / std::max(1, ow);
  y += p.y * wh / std::max(1, oh);
  return true;
}

void SdlPlatform::GetCursorPos(int& x, int& y) {
  // The replayed pointer is relative to the picture, so the client origin turns it into a desktop
  // position. Without a window the real mouse is read instead.
  if (Replaying() && replay_->pointerMoved() && GetClientOrigin(0, x, y)) {
    x += replay_->pointerX(), y += replay_->pointerY();
    return;
  }
  SDL_GetGlobalMouseState(&x, &y);
}

// Cases that SDL cannot answer break out of the switch and get the standard value for the
// desktop's size.
int SdlPlatform::SystemMetric(int index) {
  int w, h;
  GetDesktopSize(w, h);
  SDL_Rect usable;
  switch (index) {
    case 4: {  // caption height: the window's top border where the system reports it
      int top = 0;
      if (window_ != nullptr && SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) == 0 && top > 0)
        return top;
      break;
    }
    case 16:  // the client area of a maximised window: the usable bounds
      if (SDL_GetDisplayUsableBounds(Display(), &usable) == 0) return usable.w;
      break;
    case 17:
      // The caption is taken off the usable height: 1040 with a caption of 32 gives 1008.
      if (SDL_GetDisplayUsableBounds(Display(), &usable) == 0) return usable.h - SystemMetric(4);
      break;
    case 78:
    case 79: {  // the bounding box of all displays
      SDL_Rect all{0, 0, 0, 0};
      for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect b;
        // The union with an empty rectangle is the other one, so the first display sets the box.
        // Two displays side by side, 1920 and 1280 wide, give 3200.
        if (SDL_GetDisplayBounds(i, &b) == 0) SDL_UnionRect(&all, &b, &all);
      }
      if (all.w > 0) return index == 78 ? all.w : all.h;
      break;
    }
    case 80: return SDL_GetNumVideoDisplays() > 0 ? SDL_GetNumVideoDisplays() : 1;
    default: break;
  }
  return StandardSystemMetric(index, w, h);
}

int64_t SdlPlatform::FindWindow(const std::string& classCp932, const std::string& titleCp932) {
  // Other programs' windows are out of SDL's sight; the main window's class name and
  // title are both the caption.
  if (window_ == nullptr || SDL_strcasecmp(classCp932.c_str(), caption_.c_str()) != 0) return 0;
  // An empty title matches any; otherwise it must be equal byte for byte, while the class name
  // ignores ASCII case.
  if (!titleCp932.empty() && titleCp932 != caption_) return 0;
  return SDL_GetWindowID(window_);
}

void SdlPlatform::ShowWindow(int window, int command) {
  if (window != 0 || window_ == nullptr) return;
  switch (command) {
    case 0: SDL_HideWindow(window_); break;
    case 2:
    case 6:
    case 7:
    case 11: SDL_MinimizeWindow(window_); break;
    case 3: SDL_MaximizeWindow(window_); break;
    case 1:
    case 9:
      // Shown first, as restoring only undoes minimising or maximising and does not unhide a
      // window.
      SDL_ShowWindow(window_);
      SDL_RestoreWindow(window_);
      break;
    default: SDL_ShowWindow(window_); break;
  }
}

void SdlPlatform::ActivateWindow(int window) {
  if (window == 0 && window_ != nullptr) SDL_RaiseWindow(window_);
}

int SdlPlatform::Display() const {
  // Display 0 stands in before the window exists and when SDL reports an error.
  int i = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
  return i >= 0 ? i : 0;
}

// width_, height_ and argb_ change together, and only on success, because Present computes its
// offsets from them. After a failure texture_ is null, which makes Present try again with the next
// frame.
bool SdlPlatform::NewTexture(int w, int h) {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (texture_ == nullptr) return false;
  // The scale mode belongs to the texture, so each new one needs it set.
  ApplyFilter();
  width_ = w;
  height_ = h;
  argb_.assign(static_cast<size_t>(w) * h, 0xFF000000u);
  return true;
}

PixelRect SdlPlatform::PictureRect() {
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) return {};
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  // The bar's height is in window units: 20 in a window 800 high with an output 1600 high becomes
  // 40. The picture is fitted into what is left and then moved down by it.
  const int bar = wh > 0 ? BarHeight() * oh / wh : 0;
  PixelRect r = FitPicture(width_, height_, ow, std::max(1, oh - bar), options_.filter);
  r.y += bar;
  return r;
}

void SdlPlatform::ApplyFilter() {
  if (texture_ != nullptr)
    SDL_SetTextureScaleMode(texture_,
                            options_.filter == ScaleFilter::Linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

void SdlPlatform::DrawPicture(const PixelRect& p) {
  const SDL_Rect dst{p.x, p.y, p.w, p.h};
  const int k = SharpMultiple(width_, height_, p.w, p.h);
  // Sharp scaling takes two passes: nearest to k times the size, then linear to the final
  // rectangle. An exact multiple, such as 640x480 to 1280x960 with k = 2, needs only the plain
  // copy. SharpTexture is tested last, so its texture is made only when used; if that fails, the
  // plain copy draws.
  if (options_.filter != ScaleFilter::Sharp || (p.w == width_ * k && p.h == height_ * k) || !SharpTexture(k)) {
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    return;
  }
  SDL_SetRenderTarget(renderer_, sharp_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  // The target must be the window again before sharp_ is used as a source.
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderCopy(renderer_, sharp_, nullptr, &dst);
}

bool SdlPlatform::SharpTexture(int k) {
  // Reused until the picture's size or k changes, since this runs for drawing.
  if (sharp_ != nullptr && sharpW_ == width_ * k && sharpH_ == height_ * k) return true;
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  sharpW_ = width_ * k;
  sharpH_ = height_ * k;
  sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sharpW_, sharpH_);
  if (sharp_ != nullptr) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
  return sharp_ != nullptr;
}

void SdlPlatform::DrawOwedFrames() {
  while (framesOwed_ > 0) Redraw();
}

void SdlPlatform::Screenshot() {
  namespace fs = std::filesystem;
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  const char* home = std::getenv("HOME");
  fs::path folder = pictures != nullptr && *pictures != 0 ? fs::path(pictures)
                    : home != nullptr                     ? fs::path(home) / "Pictures"
                                                          : fs::temp_directory_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(name, sizeof name, "m32vn-%Y%m%d-%H%M%S.png", &tm);
  std::vector<uint8_t> rgb;
  rgb.reserve(argb_.size() * 3);
  // Saves the game's own picture, unscaled and without the bar; the alpha byte is dropped, so
  // 0xFF112233 becomes 11 22 33.
  for (uint32_t p : argb_) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  const std::string why = WritePngRgb(folder / name, width_, height_, rgb);
  std::fprintf(stderr, "m32vn: screenshot %s%s\n", (folder / name).c_str(), why.empty() ? "" : (": " + why).c_str());
}

void SdlPlatform::ToSurface(int wx, int wy, int& x, int& y) {
  int ww = 1, wh = 1, ow = 1, oh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  const PixelRect p = PictureRect();
  if (ww <= 0 || wh <= 0 || p.w <= 0 || p.h <= 0) {
    x = wx;
    y = wy;
    return;
  }
  // From window units to output pixels, then relative to the picture. With an output twice the
  // window's size, wx = 300 and p.x = 100 give px = 500; a 640 wide picture shown 1280 wide makes
  // that x = 250.
  const int64_t px = int64_t{wx} * ow / ww - p.x, py = int64_t{wy} * oh / wh - p.y;
  // Division rounds toward zero, so a point just left of the picture would land in column 0; the
  // extra 1 keeps it negative. Points outside are not clamped.
  x = static_cast<int>((px * width_) / p.w - (px < 0 ? 1 : 0));
  y = static_cast<int>((py * height_) / p.h - (py < 0 ? 1 : 0));
}

PixelRect SdlPlatform::Usable() {
  SDL_Rect u;
  if (SDL_GetDisplayUsableBounds(Display(), &u) != 0) {
    int w, h;
    Platform::GetDesktopSize(w, h);
    return {0, 0, w, h};
  }
  return {u.x, u.y, u.w, u.h};
}

// Borders that are all zero count as not known yet, even when SDL reports success.
bool SdlPlatform::KnownBorders(FrameBorders& b) {
  return SDL_GetWindowBordersSize(window_, &b.top, &b.left, &b.bottom, &b.right) == 0 &&
         b.top + b.left + b.bottom + b.right > 0;
}

void SdlPlatform::FitWindow(int w, int h) {
  if (window_ == nullptr || w <= 0 || h <= 0) return;
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) return;
  FrameBorders b;
  if (!KnownBorders(b)) b = kUsualBorders;
  const PixelRect place = Placement(w, h + BarHeight(), b);
  int cw = 0, ch = 0;
  SDL_GetWindowSize(window_, &cw, &ch);
  // A window that already has the right size is not moved, so it stays where the player put it.
  if (cw != place.w || ch != place.h) MoveWithin(place.w, place.h, b);
}

// Does its work once per opened window: until the borders are known it returns without setting
// framePlaced_, so a later call tries again. In full screen it counts as done without moving
// anything.
void SdlPlatform::PlaceByFrame() {
  if (framePlaced_ || window_ == nullptr) return;
  FrameBorders b;
  if (!KnownBorders(b)) return;
  framePlaced_ = true;
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) return;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(window_, &cw, &ch);
  MoveWithin(cw, ch, b);
}

// w and h are the whole client size with the bar included; FitWindow adds the bar beforehand.
void SdlPlatform::MoveWithin(int w, int h, const FrameBorders& b) {
  const PixelRect place = Placement(w, h, b);
  SDL_SetWindowSize(window_, place.w, place.h);
  SDL_SetWindowPosition(window_, place.x, place.y);
}

void SdlPlatform::ToggleFullScreen() {
  const bool on = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Redraw();
}

}  // namespace m32vn
