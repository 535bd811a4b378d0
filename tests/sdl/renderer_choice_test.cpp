/*
 * Runs a table of inputs through ChooseRenderDriver, with no window or SDL setup in the test.
 */
#include "platform/sdl/sdl_renderer_choice.h"

#include <gtest/gtest.h>

namespace m32vn {
namespace {

TEST(RendererChoice, SoftwareOnlyWhereOpenGLCanOnlyBeSoftwareAndThePlayerNamedNone) {
  struct Case {
    std::string_view video;
    bool asked, device;
    std::string_view expected;
  };
  // Software is expected only for x11 and wayland with both flags false; on x11 either flag alone
  // rules it out.
  const Case cases[] = {
      {"x11", false, false, "software"}, {"wayland", false, false, "software"}, {"x11", false, true, ""},
      {"x11", true, false, ""},          {"windows", false, false, ""},         {"cocoa", false, false, ""},
      {"wayland", true, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseRenderDriver({c.video, c.asked, c.device}), c.expected)
        << c.video << " asked " << c.asked << " device " << c.device;
  }
}

}  // namespace
}  // namespace m32vn
