// ThreadSanitizer's suppressions for the test programs. FluidSynth loads a soundfont's
// samples in an OpenMP parallel region; libgomp is not instrumented, so its barriers look
// like no synchronisation at all and every sample buffer like a race. Only reports with
// a libgomp frame are suppressed.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libgomp.so\n"; }
#endif
