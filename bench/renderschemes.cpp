// Reading the shipped render-scheme file, which compiles every variant of every render and
// registers the colour maps, against compiling and linking the same shader sources as often
// with raw GL calls (create, source, compile, status, attach, link, status), in one hidden
// window (run under xvfb-run). Counters: "programs" (variants built per load) and
// "ms_per_program" of our side, beside the ratio.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchgl.h"
#include "benchutil.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace {

void ClearRegistries() {
  RenderSchemes::GetRenderArray().clear();
  RenderSchemes::Free();
  RenderSchemes::GetOldPalettes().clear();
  RenderSchemes::GetPaletteRaster().clear();
}

std::string ReadText(const std::string& path) {
  return QF::FileSystem::OpenFile(path).ReadToString();
}

GLuint Compile(GLenum stage, const std::string& text) {
  const GLuint shader = glCreateShader(stage);
  const char* pointer = text.c_str();
  glShaderSource(shader, 1, &pointer, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  return shader;
}

void BM_OpenSchemeFileVersusRawCompiles(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  // The user's colour maps come from HOME: an empty one keeps the real user's out.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("orvanta-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_PICTURES_DIR");
  QF::FileSystem::AddResourcesSearchPath(OV_RESOURCES_DIR);
  QF::FileSystem::AddResourcesSearchPath(OV_GENERATED_RESOURCES_DIR);
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
  LoggingFunc = nullptr;

  // The sources the scheme file's variants are built from, in build order.
  ClearRegistries();
  RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
  std::vector<std::pair<std::string, std::string>> sources;
  int programs = 0;
  for (RenderSchemes::Render& render : RenderSchemes::GetRenderArray())
    programs += render.GetVariantCount();
  // Every variant file (one per program), read before timing.
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(OV_GENERATED_RESOURCES_DIR) / "shaders/DVR"))
    sources.emplace_back(ReadText("shaders/DVR/Raycast.vs"),
                         ReadText("shaders/DVR/" + entry.path().filename().string()));

  auto ours = [&] {
    ClearRegistries();
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    glFinish();
  };
  auto peer = [&] {
    for (const auto& [vertex, fragment] : sources) {
      const GLuint program = glCreateProgram();
      glAttachShader(program, Compile(GL_VERTEX_SHADER, vertex));
      glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fragment));
      glLinkProgram(program);
      GLint linked = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    glFinish();
  };
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["programs"] = programs;
  if (state.counters.count("ours_us") && programs > 0)
    state.counters["ms_per_program"] = state.counters["ours_us"] / 1000.0 / programs;
  if (static_cast<size_t>(programs) != sources.size())
    state.SkipWithError("the variant files do not match the scheme's programs");
  for (const auto& source : sources)
    if (source.first.empty() || source.second.empty()) state.SkipWithError("a source is empty");
  ClearRegistries();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_OpenSchemeFileVersusRawCompiles)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
