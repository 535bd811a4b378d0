/* The yardstick of the start-up figures: a program that initialises SDL's video and
   audio (with whatever drivers the environment picks) and exits. */
#include <SDL.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) return 1;
  SDL_Quit();
  return 0;
}
