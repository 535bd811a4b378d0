// Loads the media plug-in (libm32vn_media.so, beside the program) the first time the
// program calls into the movie, CD-track or MIDI decoders, and points the program's
// entry stubs at the plug-in's functions. The slots are written once, under a once
// flag, before any call goes through them, and only read afterwards: like the dynamic
// linker's own tables, they hold no state of any engine.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

extern "C" {
extern const size_t m32vn_media_count;
extern const char* const m32vn_media_names[];
extern void* m32vn_media_slots[];
void m32vn_media_bind();
}

namespace {

// The plug-in beside the program's own file, else wherever the loader finds it.
void* OpenPlugin(std::string& why) {
  constexpr const char* kName = "libm32vn_media.so";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + kName;
    if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    if (const char* e = dlerror()) why = e;
  }
  if (void* h = dlopen(kName, RTLD_NOW | RTLD_LOCAL)) return h;
  if (const char* e = dlerror(); e != nullptr && why.empty()) why = e;
  return nullptr;
}

void Bind() {
  std::string why;
  void* plugin = OpenPlugin(why);
  if (plugin == nullptr) {
    // No way on: the caller's call is already under way and has nowhere to go.
    std::fprintf(stderr, "m32vn: the media plug-in cannot be loaded: %s\n", why.c_str());
    std::abort();
  }
  for (size_t i = 0; i < m32vn_media_count; ++i) {
    void* f = dlsym(plugin, m32vn_media_names[i]);
    if (f == nullptr) {
      std::fprintf(stderr, "m32vn: the media plug-in lacks %s\n", m32vn_media_names[i]);
      std::abort();
    }
    m32vn_media_slots[i] = f;
  }
}

}  // namespace

extern "C" void m32vn_media_bind() {
  static std::once_flag once;
  std::call_once(once, Bind);
}
