// The transfer-function editor drawn for real: the colour picker reads back what its shader
// drew into view 0's frame buffer, and the histogram widget's program receives the colour
// table and (at most 64 of) the opacity points.
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menutestcore.h"
#include "platform/gl/glloader.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/glcontext.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Runs the editor on a real project and GL context. A test calls Open first, since m_menu is null
// until then and Layout, Draw and Element all go through it. Points that the editor should find on
// opening are set on Function() before that.
class TransferFunctionMenuGLTest : public OvMenuTest::MenuGLCoreTest {
 protected:
  void SetUp() override {
    OvMenuTest::MenuGLCoreTest::SetUp();
    m_project = new VoxelProject(m_core.get(), false);
    m_core->SetProject(m_project);
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    OvMenuTest::MenuGLCoreTest::TearDown();
    testing::internal::GetCapturedStdout();
  }
  // The same function that the editor changes, so a test can check an action's effect here without
  // asking the menu.
  TransferFunction& Function() { return *m_project->GetRenderSchemes()->GetTransferFunction(); }
  TransferFunctionMenuState* Open() {
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    m_menu = Menus().PushState<TransferFunctionMenuState>();
    testing::internal::GetCapturedStdout();
    Layout();
    return m_menu;
  }
  // Lays the editor out in view 0, as the menu manager does.
  void Layout() {
    // The surface is read afresh on each call, so the layout follows view 0's present size.
    // Element positions such as m_center and m_halfSize are read by the tests after this has run.
    const VirtualDisplay::Surface surface = Display().GetSurface(0);
    GUIScreenInfo screen;
    screen.aspect = surface.aspect;
    screen.widthPixels = surface.width;
    screen.heightPixels = surface.height;
    screen.pointsPerPixel = surface.pointsPerPixel;
    m_menu->GetRoot()->Layout(screen, 0.0f, true);
  }
  MenuStateMachine& Menus() { return *m_core->GetMenuStateMachine(); }
  VirtualDisplay& Display() { return *m_core->GetVirtualDisplay(); }
  GUIElement* Element(const char* name) { return m_menu->GetRoot()->FindElement(name); }
  // Lays the editor out and draws it into view 0's frame buffer.
  void Draw() {
    const VirtualDisplay::Surface surface = Display().GetSurface(0);
    QF::FBO& target = *Display().GetFrameBuffer(0);
    // An id of uint32_t(-1) marks a frame buffer not yet initialised, so repeated draws reuse the
    // first one. A failing ASSERT leaves Draw alone, and the calling test carries on.
    if (target.GetFramebufferID() == uint32_t(-1)) {
      ASSERT_EQ(target.Init(surface.width, surface.height, false, true, true, false), 0);
    }
    Layout();
    target.Bind();
    glViewport(0, 0, surface.width, surface.height);
    // Blending mixes the widgets with what is already in the buffer, so an earlier drawing has to
    // be cleared away before the picker's pixels are compared.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_menu->GetRoot()->Draw(Display().GetProjectionMatrix(0), true);
    target.Unbind();
  }
  // The values depend on the action: slide_hue takes the hue in degrees in value (0 is red, 120
  // green), while dragColor takes the cursor's x and y in value and value2.
  void Action(const char* name, float value = 0.0f, float value2 = 0.0f) {
    QF::BasicEvents::GUIAction event;
    event.action = name;
    event.value = value;
    event.value2 = value2;
    m_core->GetEventManager()->Emit(event, 1);
  }
  // What the picker's shader draws for `hue` at panel position p: saturation from its left
  // edge, value from its bottom edge.
  void ExpectPicked(const glm::vec3& hue, const glm::vec2& p) {
    GUIElement* picker = Element("ColorPicker");
    const glm::vec2 corner = picker->m_center - picker->m_halfSize;
    const glm::vec2 t = (p - corner) / (2.0f * picker->m_halfSize);
    // At the centre t is (0.5, 0.5). For green, the mix with white gives (0.5, 1, 0.5), and half
    // value makes that (0.25, 0.5, 0.25).
    const glm::vec3 expected = glm::mix(glm::vec3(1.0f), hue, t.x) * t.y;
    const glm::vec3 picked = m_menu->GetPickedColor();
    // The picked colour comes from drawn pixels, so the tolerance is three steps of an 8-bit
    // channel.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(picked[i], expected[i], 3.0f / 255.0f) << i;
  }

  VoxelProject* m_project = nullptr;
  TransferFunctionMenuState* m_menu = nullptr;
};

TEST_F(TransferFunctionMenuGLTest, ThePickerReturnsWhatItDrewUnderTheCursor) {
  Open();
  Action("openColorMenu");
  // The pick reads pixels back, so the picker must have been drawn before the first colour is
  // asked for.
  Draw();
  // Opened: the cursor sits in the top-right corner (inset), nearly the pure hue.
  GUIElement* picker = Element("ColorPicker");
  const glm::vec2 corner = picker->m_center + picker->m_halfSize - glm::vec2(0.02f);
  Action("slide_hue", 0.0f);
  ExpectPicked(glm::vec3(1, 0, 0), corner);
  EXPECT_GT(m_menu->GetPickedColor().r, 0.95f);
  // A new hue is picked once the picker has been drawn with it.
  Action("slide_hue", 120.0f);
  Draw();
  Action("slide_hue", 120.0f);
  ExpectPicked(glm::vec3(0, 1, 0), corner);
  // The centre: half saturation, half value.
  Action("dragColor", picker->m_center.x, picker->m_center.y);
  ExpectPicked(glm::vec3(0, 1, 0), picker->m_center);
  // Beyond the picker the cursor stops at its bottom-left corner (inset).
  Action("dragColor", picker->m_center.x - 5.0f, picker->m_center.y - 5.0f);
  ExpectPicked(glm::vec3(0, 1, 0), picker->m_center - picker->m_halfSize + glm::vec2(0.02f));
  // Near the bottom edge the value is almost zero, so even the pure green channel comes out nearly
  // black.
  EXPECT_LT(m_menu->GetPickedColor().g, 0.05f);

  // Back to the centre, where no channel is near zero and the power curve shows: 0.25 is stored as
  // about 0.047 and 0.5 as about 0.218.
  Action("dragColor", picker->m_center.x, picker->m_center.y);
  const glm::vec3 picked = m_menu->GetPickedColor();
  Action("addColor");
  ASSERT_EQ(Function().GetColorPoints().size(), 1u);
  const glm::vec3 stored = Function().GetColorPoints()[0].second;
  // Compared with the picked colour itself and not with the shader's formula, so no pixel rounding
  // enters and the tolerance can be tight.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(stored[i], std::pow(picked[i], 2.2f), 1e-5f) << i;
}

TEST_F(TransferFunctionMenuGLTest, TheHistogramProgramGetsTheTableAndTheFirst64Anchors) {
  std::vector<TransferFunction::OpacityPoint> points;
  // Six points more than the program takes. Their positions all differ, so an anchor's position
  // tells which point it came from.
  for (int i = 0; i < 70; ++i) points.emplace_back(float(i) / 70.0f, 0.5f);
  Function().SetPoints({{0.0f, glm::vec3(1, 0, 0)}, {1.0f, glm::vec3(0, 0, 1)}}, points);
  Open();
  ASSERT_EQ(Function().GetOpacityPoints().size(), 70u) << "the function keeps every point";
  QF::Shader* shader =
      Element("TransferFunctionHistogram")->GetRenderProxy().GetMaterial()->GetShader();
  ASSERT_NE(shader, nullptr);
  // glGetUniform reads from the program object by its id, so the program need not be in use.
  const GLuint program = GLuint(shader->GetProgramID());
  GLint count = 0;
  glGetUniformiv(program, shader->GetUniform("u_numOpacityAnchors").location, &count);
  EXPECT_EQ(count, 64);
  GLfloat anchor[2] = {0, 0};
  // The last anchor that fits: x is the position, 63 / 70 = 0.9, and y the opacity.
  glGetUniformfv(program, glGetUniformLocation(program, "u_opacityAnchors[63]"), anchor);
  EXPECT_FLOAT_EQ(anchor[0], 63.0f / 70.0f);
  EXPECT_FLOAT_EQ(anchor[1], 0.5f);
  GLfloat colour[4] = {0, 0, 0, 0};
  glGetUniformfv(program, glGetUniformLocation(program, "u_colors[0]"), colour);
  EXPECT_FLOAT_EQ(colour[0], 1.0f);
  // The table's alpha is the opacity, here 0.5 from the flat row of points, within one 8-bit step.
  EXPECT_NEAR(colour[3], 0.5f, 1.0f / 255.0f);
  glGetUniformfv(program, glGetUniformLocation(program, "u_colors[255]"), colour);
  EXPECT_NEAR(colour[2], 1.0f, 1.0f / 255.0f);
  // Drawing binds the material: the arrays stay as they were set.
  Draw();
  glGetUniformfv(program, glGetUniformLocation(program, "u_opacityAnchors[63]"), anchor);
  EXPECT_FLOAT_EQ(anchor[0], 63.0f / 70.0f);
  // Also catches a misspelt uniform name above: its location would be -1, and reading that raises
  // a GL error.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TransferFunctionMenuGLTest, AHistogramStillToComeIsAskedForAndTakenOverWhenItArrives) {
  OctreeDriverTestPeer driver(*m_project->GetOctree());
  Open();
  EXPECT_TRUE(driver.CreateHistogram()) << "the editor on top asks for the plain histogram";
  EXPECT_EQ(driver.HistogramMode(), 0);
  QF::Shader* shader =
      Element("TransferFunctionHistogram")->GetRenderProxy().GetMaterial()->GetShader();
  const GLuint program = GLuint(shader->GetProgramID());
  const auto bin = [&](int i) {
    // Starts at -1 so that a failed read, which leaves the array untouched, cannot pass for the
    // zeros expected before a histogram arrives.
    GLfloat value[4] = {-1, -1, -1, -1};
    const std::string name = "u_histogram[" + std::to_string(i) + "]";
    glGetUniformfv(program, glGetUniformLocation(program, name.c_str()), value);
    return glm::vec4(value[0], value[1], value[2], value[3]);
  };
  EXPECT_EQ(bin(0), glm::vec4(0.0f));
  // An update with no histogram to take must not use up the single takeover.
  m_menu->Update(0.0f);
  std::vector<glm::vec4> bins(256);
  // The first component rises with the index, so bins uploaded at the wrong offset would show: bin
  // 200 holds about 0.784.
  for (int i = 0; i < 256; ++i) bins[size_t(i)] = glm::vec4(float(i) / 255.0f, 0.5f, 0.0f, 0.0f);
  driver.SetHistogram(bins);
  m_menu->Update(0.0f);
  EXPECT_EQ(bin(0), bins[0]);
  EXPECT_EQ(bin(200), bins[200]);
  EXPECT_EQ(bin(255), bins[255]);
  // Taken over once: a later histogram is the tablet's and the project's business.
  driver.SetHistogram(std::vector<glm::vec4>(256, glm::vec4(1.0f)));
  m_menu->Update(0.0f);
  // Had the second histogram been taken over, this bin would read 1.0 in all components.
  EXPECT_EQ(bin(200), bins[200]);
}

}  // namespace
