#include "gl/SceneRenderer.h"

#include <gtest/gtest.h>

#include "gl/testing/GlTestContext.h"

namespace gl {
TEST(SceneRendererTest, Placeholder) {
  testing::GlTestContext ctx({64, 64});
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  std::string error;
  auto r = SceneRenderer::Create(error);
  ASSERT_TRUE(r) << error;
}
}  // namespace gl
