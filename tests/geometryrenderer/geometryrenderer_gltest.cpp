/*
 * Draws recorded geometry into a 64 by 64 target in a real GL context and judges the resulting
 * pixels, the draw statistics and a trace of the GL calls. The fixture holds the target and one
 * fixed camera, which Render and Project share, so a test can look up the pixel where a world
 * point should appear. A test adds vertices, closes each group with an End call and calls
 * InitShaders before Render, because a renderer without programs skips its passes. The pass tests
 * share one scene, and the order test traces a disabled test of this file that it finds by name.
 */
#include "geometryrenderer/geometryrenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexture.h"
#include "support/apitrace.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace {

constexpr int kSize = 64;

// The 2 by 2 texture has level 0 and no mipmaps. GL's default minifying filter needs mipmaps, so
// without the nearest filters the texture would be incomplete and would not sample as the given
// colour.
std::shared_ptr<QF::Texture> Solid(const glm::u8vec4& colour) {
  std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
  texture->Bind(0);
  const std::vector<glm::u8vec4> texels(4, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texture->Unbind();
  return texture;
}

// The overlay drawn into a small target by a camera at (0, 0, 5) looking at the origin.
class GeometryRendererGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    // A fatal failure in SetUp keeps googletest from running the test body, so no test draws into
    // a target that failed to initialise.
    ASSERT_EQ(m_target.Init(kSize, kSize, true, false, true, false), 0);
    // At the depth of the origin one world unit covers about 11 pixels: 1 / tan(30 degrees) / 5 *
    // 32 = 11.1. The sizes and pixel limits in the tests rest on this scale, so a change to the
    // camera or to kSize affects them.
    m_view = glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0));
    m_projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
  }

  // Draws `renderer` into the cleared target and reads it back (row 0 at the bottom).
  std::vector<glm::u8vec4> Render(GeometryRenderer& renderer) {
    m_target.Bind();
    glViewport(0, 0, kSize, kSize);
    // Alpha 0 marks an untouched pixel; the tests take a non-zero alpha as drawn.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.Draw(m_view, m_projection, glm::mat4(1.0f));
    std::vector<glm::u8vec4> pixels(size_t(kSize * kSize));
    // The target must still be bound, because glReadPixels reads the bound framebuffer. A row is
    // 64 * 4 = 256 bytes, a multiple of the default pack alignment of 4, so rows follow each other
    // without gaps and pixel (x, y) is at y * kSize + x.
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    m_target.Unbind();
    return pixels;
  }

  // The pixel a world point projects to.
  glm::ivec2 Project(const glm::vec3& p) const {
    // Maps -1..1 to 0..64 and cuts off the fraction: (1, 0.5, 0) lands at about (43.1, 37.5),
    // which is pixel (43, 37). y grows upwards, as in the rows from Render, so nothing is flipped.
    // The result is not clamped, so a point used as an index must lie inside the view.
    const glm::vec4 clip = m_projection * m_view * glm::vec4(p, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::ivec2((ndc * 0.5f + 0.5f) * float(kSize));
  }

  QF::FBO m_target;
  glm::mat4 m_view{1.0f}, m_projection{1.0f};
};

TEST_F(GeometryRendererGLTest, EveryShaderFileValidates) {
  // The list is written by hand: a new shader file is validated only after it gets a row here with
  // its stage.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"GlowGeometry.vs", "vert"},
      {"SWCVertexCommon.vs", "vert"},
      {"BoxVertexCommon.vs", "vert"},
      {"GlowGeometryPoint.gs", "geom"},
      {"GlowGeometryLine.gs", "geom"},
      {"GlowGeometryCylinder.gs", "geom"},
      {"GlowGeometryBillboard.gs", "geom"},
      {"GeometryPlane.gs", "geom"},
      {"SWCSphere.gs", "geom"},
      {"SWCCylinder.gs", "geom"},
      {"Box.gs", "geom"},
      {"GlowGeometryPoint.fs", "frag"},
      {"GlowGeometryLine.fs", "frag"},
      {"GlowGeometryCylinder.fs", "frag"},
      {"GlowGeometryBillboard.fs", "frag"},
      {"GlowGeometryBillboardAlpha.fs", "frag"},
      {"SWCSphere.fs", "frag"},
      {"SWCCylinder.fs", "frag"},
      {"Box.fs", "frag"}};
  for (const auto& [name, stage] : files) {
    std::string output;
    const std::string path = std::string(OV_RESOURCES_DIR) + "/shaders/" + name;
    // The stage is passed with -S because the validator does not derive it from the suffixes .vs,
    // .gs and .fs.
    EXPECT_EQ(OvTest::RunCommand("glslangValidator -S " + stage + " " + OvTest::ShellQuote(path),
                                 &output),
              0)
        << name << "\n"
        << output;
  }
}

// Each kind alone, off the centre: it marks pixels, and only near where its anchor projects.
TEST_F(GeometryRendererGLTest, EachKindMarksPixelsOnlyNearItsProjection) {
  const glm::vec3 at(1.0f, 0.5f, 0.0f);
  const std::shared_ptr<QF::Texture> white = Solid(glm::u8vec4(255));
  struct Case {
    const char* name;
    std::function<void(GeometryRenderer&)> add;
  };
  const auto vertex = [&](GeometryRenderer& r, const glm::vec3& p, float size) {
    r.AddVertex(p, size, 255, 200, 100, 255);
  };
  // The lambdas hold at, white and vertex by reference, so they may run only while this test body
  // is active. Each one closes its own vertices with the End call of its kind, which is what puts
  // them into a list to draw.
  const std::vector<Case> cases = {
      {"point", [&](GeometryRenderer& r) { vertex(r, at, 0.2f), r.EndPoints(); }},
      {"sphere", [&](GeometryRenderer& r) { vertex(r, at, 0.2f), r.EndSpheres(); }},
      {"line",
       [&](GeometryRenderer& r) {
         vertex(r, at - glm::vec3(0.2f, 0, 0), 0.1f), vertex(r, at + glm::vec3(0.2f, 0, 0), 0.1f);
         r.EndLines();
       }},
      {"cylinder",
       [&](GeometryRenderer& r) {
         vertex(r, at - glm::vec3(0.2f, 0, 0), 0.1f), vertex(r, at + glm::vec3(0.2f, 0, 0), 0.05f);
         r.EndCylinders();
       }},
      {"tube",
       [&](GeometryRenderer& r) {
         vertex(r, at - glm::vec3(0.2f, 0, 0), 0.1f), vertex(r, at + glm::vec3(0.2f, 0, 0), 0.1f);
         r.EndSWCCylinders();
       }},
      {"billboard",
       [&](GeometryRenderer& r) {
         // The texture and rect are set before the End call, because the entries take the ones
         // that are current.
         r.SetBillboardTexture(white, glm::ivec4(20, 20, 10, 10));
         vertex(r, at, 0.02f), r.EndBillboards();
       }},
      {"plane",
       [&](GeometryRenderer& r) {
         // Gives three corners of a square with side 0.4: lower left, lower right and upper left.
         // The anchor is the midpoint between the last two.
         r.SetBillboardTexture(white, glm::ivec4(0));
         vertex(r, at - glm::vec3(0.2f, 0.2f, 0), 0), vertex(r, at + glm::vec3(0.2f, -0.2f, 0), 0);
         vertex(r, at + glm::vec3(-0.2f, 0.2f, 0), 0), r.EndPlanes();
       }},
      {"alpha plane",
       [&](GeometryRenderer& r) {
         r.SetBillboardTexture(white, glm::ivec4(0));
         vertex(r, at - glm::vec3(0.2f, 0.2f, 0), 0), vertex(r, at + glm::vec3(0.2f, -0.2f, 0), 0);
         vertex(r, at + glm::vec3(-0.2f, 0.2f, 0), 0), r.EndQuads(false);
       }},
      {"box",
       [&](GeometryRenderer& r) {
         r.AddSolidBox(glm::scale(glm::translate(glm::mat4(1.0f), at), glm::vec3(0.2f)), 200, 100,
                       50);
         r.EndBoxes();
       }},
  };
  const glm::ivec2 centre = Project(at);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeometryRenderer r;
    r.InitShaders();
    c.add(r);
    const std::vector<glm::u8vec4> pixels = Render(r);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int marked = 0, far = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (pixels[size_t(y * kSize + x)].a == 0) continue;
        ++marked;
        // Six pixels are about 0.54 world units here. The line, for example, reaches 0.2 units or
        // 2.2 pixels to each side of the anchor, which leaves room for its thickness but not for a
        // misplaced shape.
        if (glm::length(glm::vec2(x, y) - glm::vec2(centre)) > 6.0f) ++far;
      }
    EXPECT_GT(marked, 4);
    EXPECT_EQ(far, 0);
    // A shape could stay within the radius and still sit beside its anchor, so the anchor's own
    // pixel must be marked too.
    EXPECT_GT(pixels[size_t(centre.y * kSize + centre.x)].a, 0);
  }
}

TEST_F(GeometryRendererGLTest, AFrontQuadShowsThroughABoxAndAClippedSphereLeavesNothing) {
  const std::shared_ptr<QF::Texture> green = Solid(glm::u8vec4(0, 255, 0, 255));
  GeometryRenderer r(10);
  r.InitShaders();
  // The box stands at the origin, between the camera at z 5 and the quad at z -2, so an ordinary
  // depth test would hide the quad.
  r.AddSolidBox(glm::mat4(1.0f), 255, 0, 0);
  r.EndBoxes();
  r.SetBillboardTexture(green, glm::ivec4(0));
  // The vertex colours are zero, alpha included, so the opaque green expected below has to come
  // from the texture.
  r.AddVertex(glm::vec3(-0.3f, -0.3f, -2.0f), 0, 0, 0, 0, 0);
  r.AddVertex(glm::vec3(0.3f, -0.3f, -2.0f), 0, 0, 0, 0, 0);
  r.AddVertex(glm::vec3(-0.3f, 0.3f, -2.0f), 0, 0, 0, 0, 0);
  r.EndQuads(true);
  std::vector<glm::u8vec4> pixels = Render(r);
  const glm::ivec2 centre = Project(glm::vec3(0.0f));
  EXPECT_EQ(glm::ivec4(pixels[size_t(centre.y * kSize + centre.x)]), glm::ivec4(0, 255, 0, 255));

  // Without the flag the box hides it.
  GeometryRenderer hidden(10);
  hidden.InitShaders();
  hidden.AddSolidBox(glm::mat4(1.0f), 255, 0, 0);
  hidden.EndBoxes();
  hidden.SetBillboardTexture(green, glm::ivec4(0));
  for (const glm::vec2& xy : {glm::vec2(-0.3f), glm::vec2(0.3f, -0.3f), glm::vec2(-0.3f, 0.3f)})
    hidden.AddVertex(glm::vec3(xy, -2.0f), 0, 0, 0, 0, 0);
  hidden.EndQuads(false);
  pixels = Render(hidden);
  // The box is pure red, so any green here would come from the quad behind it.
  EXPECT_EQ(pixels[size_t(centre.y * kSize + centre.x)].g, 0);

  // A plane keeping x >= 10 cuts the whole sphere; the zero planes beyond the count cut nothing.
  GeometryRenderer clipped(10);
  clipped.InitShaders();
  clipped.AddVertex(glm::vec3(0.0f), 0.5f, 255, 255, 255, 255);
  clipped.EndSpheres();
  // The sphere's largest x is 0.5, where the plane gives 0.5 - 10 = -9.5; a negative value is cut.
  clipped.SetClipPlanes({glm::vec4(1, 0, 0, -10)}, 1);
  pixels = Render(clipped);
  for (const glm::u8vec4& p : pixels) ASSERT_EQ(p.a, 0);
  // Drawing the same sphere again without planes shows that the empty image came from the clipping
  // and not from a sphere that fails to draw.
  clipped.ClearClipPlanes();
  pixels = Render(clipped);
  EXPECT_GT(pixels[size_t(centre.y * kSize + centre.x)].a, 0);
}

// The scene of the pass order: 2 spheres, 1 SWC tube, 1 line, 3 points, 1 cylinder, 2
// billboards, 1 plane, 1 alpha plane and 2 boxes in a project's renderer.
void FillPassScene(GeometryRenderer& r, const std::shared_ptr<QF::Texture>& texture) {
  const auto add = [&](float x) { r.AddVertex(glm::vec3(x, 0, 0), 0.05f, 255, 255, 255, 255); };
  add(0), add(1), r.EndSpheres();
  add(0), add(1), r.EndSWCCylinders();
  add(0), add(1), r.EndLines();
  add(0), add(1), add(2), r.EndPoints();
  add(0), add(1), r.EndCylinders();
  r.SetBillboardTexture(texture, glm::ivec4(4, 4, 2, 2));
  // Each billboard vertex becomes an entry with its own draw, so these two add two draws to the
  // pass, unlike the two spheres, which share one.
  add(0), add(1), r.EndBillboards();
  add(0), add(1), add(2), r.EndPlanes();
  add(0), add(1), add(2), r.EndQuads(true);
  r.AddSolidBox(glm::mat4(1.0f), 1, 2, 3);
  r.AddSolidBox(glm::mat4(1.0f), 1, 2, 3, 4);
  r.EndBoxes();
}

TEST_F(GeometryRendererGLTest, ThePassesCountTheirDrawsAndTriangles) {
  GeometryRenderer r(10);
  r.InitShaders();
  FillPassScene(r, Solid(glm::u8vec4(255)));
  // The counters are static and run on across tests, so the test compares the difference around
  // Render and not the totals.
  const int draws = RenderStatistics::GetDrawCalls(), triangles = RenderStatistics::GetTriangles();
  Render(r);
  EXPECT_EQ(RenderStatistics::GetDrawCalls() - draws, 10);
  EXPECT_EQ(RenderStatistics::GetTriangles() - triangles, 20);
  // Starts at -1 so that a query that writes nothing cannot pass for an unbound buffer.
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
}

// InitShaders is left out on purpose: the lists are full, yet the draw counter must not move.
TEST_F(GeometryRendererGLTest, ARendererWithoutProgramsSkipsEveryPass) {
  GeometryRenderer r(10);
  FillPassScene(r, Solid(glm::u8vec4(255)));
  const int draws = RenderStatistics::GetDrawCalls();
  Render(r);
  EXPECT_EQ(RenderStatistics::GetDrawCalls(), draws);
}

// The DISABLED_ prefix keeps this out of normal runs. The next test passes the full name to
// TraceTest, so a rename has to be made in both places.
TEST_F(GeometryRendererGLTest, DISABLED_TracedPasses) {
  GeometryRenderer r(10);
  r.InitShaders();
  FillPassScene(r, Solid(glm::u8vec4(255)));
  r.SetClipPlanes({glm::vec4(1, 0, 0, 5)}, 1);
  Render(r);
}

TEST_F(GeometryRendererGLTest, ThePassesDrawInOrderWithoutRedundantProgramChanges) {
  bool ok = false;
  const std::vector<std::string> lines =
      OvTest::TraceTest("GeometryRendererGLTest.DISABLED_TracedPasses",
                        {"glDrawElements", "glUseProgram", "glUniform4fv"}, &ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> draws;
  for (const std::string& line : OvTest::CallsNamed(lines, "glDrawElements")) {
    // Both positions are checked before use, since substr and the offsets make no sense with npos.
    // The 7 and 8 are the lengths of "mode = " and "count = ", so "mode = GL_POINTS, count = 2"
    // becomes "GL_POINTS 2"; atoi stops at the first character after the digits.
    const size_t mode = line.find("mode = ");
    const size_t count = line.find("count = ");
    ASSERT_NE(mode, std::string::npos);
    ASSERT_NE(count, std::string::npos);
    draws.push_back(line.substr(mode + 7, line.find(',', mode) - mode - 7) + " " +
                    std::to_string(std::atoi(line.c_str() + count + 8)));
  }
  // In order: spheres, tube, line, points, cylinder, the two billboards, plane, alpha plane and
  // boxes. The counts are indices, so one line segment shows as 2.
  EXPECT_EQ(draws,
            (std::vector<std::string>{"GL_POINTS 2", "GL_LINES 2", "GL_LINES 2", "GL_POINTS 3",
                                      "GL_LINES 2", "GL_POINTS 1", "GL_POINTS 1", "GL_TRIANGLES 3",
                                      "GL_TRIANGLES 3", "GL_POINTS 2"}));
  std::string previous;
  int programs = 0;
  for (const std::string& line : OvTest::CallsNamed(lines, "glUseProgram")) {
    const std::string program = line.substr(line.find('('));
    // Skipped without touching previous, so a reset to 0 between two uses of one program does not
    // hide the repetition.
    if (program == "(program = 0)") continue;  // the fixture's reset before the test
    EXPECT_NE(program, previous) << "a redundant " << line;
    previous = program;
    ++programs;
  }
  // The scene has nine kinds of geometry and ten draws; the two billboards are separate draws of
  // one kind, which needs no second change.
  EXPECT_EQ(programs, 9);
  // The traced test sets a single plane, but the upload must span the renderer's full capacity of
  // 10.
  bool planes = false;
  for (const std::string& line : OvTest::CallsNamed(lines, "glUniform4fv"))
    planes = planes || line.find("count = 10") != std::string::npos;
  EXPECT_TRUE(planes);
}

}  // namespace
