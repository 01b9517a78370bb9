// The in-world GUI's per-frame costs against plain peers, with the allocations each warm
// frame makes ("ours_allocations", per iteration; the target is zero):
//  - Layout and Draw of a tree of 1,000 elements with four constraints each and no
//    materials, against a flat loop running the same four passes over a contiguous array of
//    the same constraints (target: ours <= 3x);
//  - a cached 40-character DrawString, against two XXH32 hashes of its bytes, one map
//    lookup and 160 vertex writes into a reserved array (target: ours <= 2x).
#include <xxhash.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "benchutil.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qftextengine/textengine.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Neither is inlined: GCC would otherwise see malloc() or free() meet a pointer of the other
// pair and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

constexpr int kElements = 1000;

using K = LayoutConstraint;

// Ten rows of a hundred children under one root, each placed by left, top, width, height.
std::unique_ptr<GUIElement> BuildTree() {
  auto root = std::make_unique<GUIElement>();
  for (int i = 0; i < kElements - 1; ++i) {
    auto e = std::make_unique<GUIElement>();
    e->AddLayoutConstraint(K::Left, K::Rel, float(i % 100));
    e->AddLayoutConstraint(K::Top, K::Rel, float(i / 100) * 10.0f);
    e->AddLayoutConstraint(K::Width, K::Pt, 10.0f);
    e->AddLayoutConstraint(K::Height, K::Rel, 9.0f);
    root->AddChild(std::move(e));
  }
  for (int k = 0; k < 4; ++k)
    root->AddLayoutConstraint(k == 0   ? K::Top
                              : k == 1 ? K::Left
                              : k == 2 ? K::Right
                                       : K::Bottom,
                              K::Abs, 0);
  return root;
}

// The peer: the same four passes over one array of constraints, four per element.
struct FlatPeer {
  std::vector<LayoutConstraint> constraints;
  std::vector<glm::vec4> rects;
  void Run(const glm::vec4& parent, float upx, float upy, float ppx, float ppy) {
    const float w = parent.z - parent.x, h = parent.y - parent.w;
    for (size_t e = 0; e < rects.size(); ++e) {
      const LayoutConstraint* c = &constraints[e * 4];
      float L = 0, R = 0, T = 0, B = 0;
      bool l = false, r = false, t = false, b = false;
      auto hv = [&](const LayoutConstraint& k) {
        return k.unit == K::Rel  ? w * k.value * 0.01f
               : k.unit == K::Pt ? k.value / ppx * upx
                                 : k.value;
      };
      auto vv = [&](const LayoutConstraint& k) {
        return k.unit == K::Rel  ? h * k.value * 0.01f
               : k.unit == K::Pt ? k.value / ppy * upy
                                 : k.value;
      };
      for (int i = 0; i < 4; ++i) {
        if (c[i].kind == K::Left) L = parent.x + hv(c[i]), l = true;
        if (c[i].kind == K::Right) R = parent.z - hv(c[i]), r = true;
        if (c[i].kind == K::Top) T = parent.y - vv(c[i]), t = true;
        if (c[i].kind == K::Bottom) B = parent.w + vv(c[i]), b = true;
      }
      for (int i = 0; i < 4; ++i) {
        if (c[i].kind == K::Width && l && !r) R = L + hv(c[i]), r = true;
        if (c[i].kind == K::Height && t && !b) B = T - vv(c[i]), b = true;
      }
      for (int i = 0; i < 4; ++i) {
        if (c[i].kind == K::ConstAspect) R = L + (T - B) * c[i].value;
      }
      for (int i = 0; i < 4; ++i) {
        if (c[i].kind == K::CenterLeft) L = parent.x + hv(c[i]) - (R - L) / 2;
      }
      rects[e] = glm::vec4(L, T, R, B);
    }
  }
};

void BM_LayoutAndDraw(benchmark::State& state) {
  std::unique_ptr<GUIElement> root = BuildTree();
  GUIScreenInfo screen;
  screen.aspect = 1.5f;
  screen.widthPixels = 1200;
  screen.heightPixels = 800;
  screen.pointsPerPixel = glm::vec2(0.75f);
  FlatPeer peer;
  root->ForEachChild([&](GUIElement* e) {
    for (const LayoutConstraint& c : e->GetLayoutConstraints()) peer.constraints.push_back(c);
  });
  peer.rects.resize(peer.constraints.size() / 4);
  const glm::mat4 projection(1.0f);
  long allocations = 0;
  int calls = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        const long before = g_allocations.load();
        root->Layout(screen, 0.016f, true);
        root->Draw(projection, true);
        if (++calls > OvBench::kWarmRounds) allocations += g_allocations.load() - before;
        benchmark::DoNotOptimize(root->GetChild(5)->m_center);
      },
      [&] {
        peer.Run(glm::vec4(-1.5f, 1, 1.5f, -1), 0.0025f, 0.0025f, 0.75f, 0.75f);
        benchmark::DoNotOptimize(peer.rects[5]);
      });
  state.counters["ours_allocations"] =
      state.iterations() ? double(allocations) / double(state.iterations()) : 0;
}
BENCHMARK(BM_LayoutAndDraw);

void BM_CachedDrawString(benchmark::State& state) {
  TextEngine& text = TextEngine::GetInstance();
  text.LoadTypefaces({{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "", "", ""}});
  text.AddFontStyle("Regular", 12, 0, 0);
  text.SetDPI(72, 72);
  text.SetScreenSize(glm::ivec2(1200, 800));
  text.SetShader(nullptr);
  const std::string line = "The quick brown fox jumps over the dog 1";  // 40 characters
  // The peer: the same hashing and lookup, and the vertex writes of 40 quads.
  std::map<int32_t, int> cache{{0, 1}, {int32_t(XXH32(line.data(), line.size(), 0)), 2}};
  std::vector<GlyphBatch::Vertex> vertices;
  vertices.reserve(160);
  const int32_t colour[4] = {255, 255, 255, 255};
  long allocations = 0;
  int calls = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        const long before = g_allocations.load();
        text.DrawString(line, glm::ivec4(255), 0, glm::vec2(10, 10), 0, true);
        text.Render();
        if (++calls > OvBench::kWarmRounds) allocations += g_allocations.load() - before;
      },
      [&] {
        const uint32_t a = XXH32(colour, sizeof colour, 0);
        const uint32_t b = XXH32(line.data(), line.size(), 0);
        auto found = cache.find(int32_t(b ^ a ^ 0x4848u));
        benchmark::DoNotOptimize(found);
        vertices.clear();
        for (int i = 0; i < 160; ++i)
          vertices.push_back({float(i), float(i), 0.5f, 0.5f, 255, 255, 255, 255});
        benchmark::DoNotOptimize(vertices.data());
      });
  state.counters["ours_allocations"] =
      state.iterations() ? double(allocations) / double(state.iterations()) : 0;
  text.Shutdown();
}
BENCHMARK(BM_CachedDrawString);

}  // namespace
