// Loads a media plug-in (libm32vn_media.so for FFmpeg's decoders, libm32vn_midi.so for
// the synthesizer, beside the program) the first time the program calls into one of its
// functions, and points the program's entry stubs for that plug-in at its functions.
// Each plug-in's slots are written once, under its once flag, before any call goes
// through them, and only read afterwards: like the dynamic linker's own tables, they hold
// no state of any engine.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

extern "C" {
extern const size_t m32vn_media_count;
extern const size_t m32vn_media_plugin_count;
extern const char* const m32vn_media_plugins[];
extern const char* const m32vn_media_names[];
extern const unsigned char m32vn_media_owner[];
extern void* m32vn_media_slots[];
void m32vn_media_bind(size_t slot);
}

namespace {

// The plug-in beside the program's own file, else wherever the loader finds it.
void* OpenPlugin(const char* name, std::string& why) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + name;
    if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    if (const char* e = dlerror()) why = e;
  }
  if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
  if (const char* e = dlerror(); e != nullptr && why.empty()) why = e;
  return nullptr;
}

void Bind(size_t plugin) {
  std::string why;
  void* handle = OpenPlugin(m32vn_media_plugins[plugin], why);
  if (handle == nullptr) {
    // No way on: the caller's call is already under way and has nowhere to go.
    std::fprintf(stderr, "m32vn: the media plug-in %s cannot be loaded: %s\n", m32vn_media_plugins[plugin],
                 why.c_str());
    std::abort();
  }
  for (size_t i = 0; i < m32vn_media_count; ++i) {
    if (m32vn_media_owner[i] != plugin) continue;
    void* f = dlsym(handle, m32vn_media_names[i]);
    if (f == nullptr) {
      std::fprintf(stderr, "m32vn: the media plug-in %s lacks %s\n", m32vn_media_plugins[plugin], m32vn_media_names[i]);
      std::abort();
    }
    m32vn_media_slots[i] = f;
  }
}

}  // namespace

extern "C" void m32vn_media_bind(size_t slot) {
  static std::array<std::once_flag, 4> once;
  const size_t plugin = m32vn_media_owner[slot];
  if (plugin >= once.size() || plugin >= m32vn_media_plugin_count) std::abort();
  std::call_once(once[plugin], Bind, plugin);
}
