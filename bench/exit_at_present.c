/* Preloaded into a whole program by bench/first_frame.sh: the process ends as its Nth
   frame goes up (N from M32VN_EXIT_AT_PRESENT, 1 when unset), so the time the process
   ran is the time to that frame. */
#include <SDL.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static int presents; /* this preloaded probe's own count; the engine never links it */
  void (*real)(SDL_Renderer*) = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  real(renderer);
  const char* n = getenv("M32VN_EXIT_AT_PRESENT");
  if (++presents >= (n != NULL ? atoi(n) : 1)) _exit(0);
}
