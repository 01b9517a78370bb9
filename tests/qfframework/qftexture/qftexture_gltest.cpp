// Texture handles: fresh GL names, binding targets and units, deletion with the last holder.
#include "qfframework/qftexture/qftexture.h"

#include "platform/gl/glloader.h"
#include "support/glcontext.h"

namespace {

class TextureTest : public OvTest::GLContextTest {};

GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

TEST_F(TextureTest, BindsOnItsTargetAndUnitAndGoesWithTheLastHolder) {
  std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
  const GLuint name = texture->GetID();
  ASSERT_NE(name, 0u);
  ASSERT_NE(name, static_cast<GLuint>(-1));
  // The first texture is still alive, so GL cannot hand out its name again.
  EXPECT_NE(QF::Texture::Create()->GetID(), name);

  // Pointers to members let one loop check the three targets with the same steps.
  struct Case {
    void (QF::Texture::*bind)(int);
    void (QF::Texture::*unbind)();
    GLenum binding;
  } cases[] = {
      {&QF::Texture::Bind, &QF::Texture::Unbind, GL_TEXTURE_BINDING_2D},
      {&QF::Texture::Bind3D, &QF::Texture::Unbind3D, GL_TEXTURE_BINDING_3D},
      {&QF::Texture::BindMultisample, &QF::Texture::UnbindMultisample,
       GL_TEXTURE_BINDING_2D_MULTISAMPLE},
  };
  for (const Case& c : cases) {
    auto t = QF::Texture::Create();
    ((*t).*c.bind)(3);
    EXPECT_EQ(t->GetUnit(), 3);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(static_cast<GLuint>(Integer(c.binding)), t->GetID());
    // Moves away from unit 3, so the next checks show that unbinding selects the texture's own
    // unit again before it clears the target.
    glActiveTexture(GL_TEXTURE0);
    ((*t).*c.unbind)();
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(Integer(c.binding), 0);
  }

  // Must precede the first bind, because GL fixes a name's target at that moment.
  texture->SetCube(true);
  texture->Bind(1);
  EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_CUBE_MAP)), name);
  texture->Unbind();

  std::shared_ptr<QF::Texture> second = texture;
  texture.reset();
  // glIsTexture is true only for a name that has been bound, so the Bind above is needed here.
  EXPECT_TRUE(glIsTexture(name));
  second.reset();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Uses no fixture, because it needs GL to be unloaded: the unit is remembered although no GL
// function can be called.
TEST(TextureWithoutContext, HasNoNameAndForgetsQuietly) {
  ASSERT_FALSE(QF::GL::IsLoaded());
  auto texture = QF::Texture::Create();
  EXPECT_EQ(texture->GetID(), static_cast<uint32_t>(-1));
  texture->Bind(2);
  EXPECT_EQ(texture->GetUnit(), 2);
  texture->Unbind();
}

}  // namespace
