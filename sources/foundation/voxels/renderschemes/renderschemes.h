// RenderSchemes: the render-scheme set of one volume project, and the process-wide registries
// it is copied from.
//
// A render (`RenderSchemes::Render`) is one family of ray-casting programs: a vertex and a
// fragment shader stem, on/off options with rules that forbid or require combinations, and
// sliders that feed float and vector uniforms. Every allowed combination of options is a
// variant with a program of its own, compiled from "shaders/DVR/" + fragment stem + define
// string + ".fs" (define string: the render's default defines, then "-" + defines of each
// enabled option, last candidate first) and "shaders/DVR/" + vertex stem + ".vs". Exactly one
// variant is active; options are switched under the rules, sliders are uploaded by `Apply`.
// Logarithmic sliders hold natural logarithms; `RenderSlider::GetValue` gives the uploaded
// value.
//
// `OpenSchemeFile` reads the scheme file (XML) once at start-up into the registries: the
// render array with every variant compiled, and the palettes: the sixteen built-in colour
// maps ("ColorMap_1.pvr" ... from the texture manager) and the user's PNG colour maps from
// the pictures folder ("OrvantaColorMaps"). A palette is named by the SHA-256 hex digest of
// its pixels; "transfer" names the set's transfer function; legacy indices 0..15 map to the
// built-in maps. Each project builds its own set, a copy of the registries: renders (sharing
// the GL programs), palette textures (shared), palette rasters.
//
// The set switches renders (carrying slider values and options across), selects, cycles,
// adds and binds palettes (unit 5), and travels as JSON (host, saved views, peers) and per
// preset in the project database. Input from outside never throws: bad JSON, members, stored
// entries, indices and rasters are logged ("W: ", then the location line) and skipped, and
// the rest applies.
//
// Layering: a channel toggle tells the multi-user session and the volume project (above this
// folder), through the application core's narrow interface.
// Ownership: renders own their records; variant programs are shared by every copy and never
// deleted. Palette textures are shared by the registries and the sets. The palette frame
// buffer and the transfer function's texture are shared by copies of a set.
// Thread safety: none. Everything runs on the thread that owns the GL context; the registries
// are filled at start-up before any set exists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/raster.h"
#include "foundation/voxels/renderschemes/transferfunction.h"
#include "qfframework/qfshader/qfshader.h"

namespace QF {
class FBO;
class Texture;
}  // namespace QF
namespace ProjectIO {
class Project;
}
class IOctreeCore;

// One slider feeding one uniform; T is float, glm::vec2, glm::vec3 or glm::vec4.
template <typename T>
struct RenderSlider {
  using Value = T;
  std::string name;     // display name and lookup key
  std::string uniform;  // the uniform that receives the value
  T value{};            // natural logarithm when logScale is set
  T min{};              // natural logarithm when logScale is set
  T max{};
  bool logScale = false;
  bool doubleSlider = false;
  bool unit = false;  // with logScale: the upload is normalised to the range
  bool multiChannel = false;
  bool active = false;  // the active variant's program has this uniform with this type

  // The value uploaded, per component: the value; e^value for a logarithmic slider; for a
  // logarithmic unit slider q = (e^value - e^min) / (e^max - e^min), limited to e^max (a q
  // that is not a number gives e^max).
  T GetValue() const;
};

class RenderSchemes {
 public:
  class Render {
   public:
    struct Option {
      std::string name;  // identity: enabled options are recorded by name
      std::string text;
      std::string icon;
      std::string defines;  // the fragment-file suffix it contributes
      std::string hideif;
      std::string addDivider;
    };
    struct Rule {
      std::string condition;
      std::vector<std::string> activated;    // must be enabled together with the option
      std::vector<std::string> deactivated;  // must not be enabled together with it
    };
    // A variant's program is compiled when it is first used: a render of eight options has
    // well over a hundred, of which a session uses a few. Copies of a render (every project
    // holds one) share the compiled program, so each is compiled once per GL context: a
    // program name means nothing in another context (a second engine's window, or the next
    // one after an engine ended), where it is compiled again from the kept texts.
    struct PendingProgram {
      std::string vertexText;
      std::string fragmentText;
      bool built = false;
      const void* context = nullptr;  // the context `shader` was built in
      uint64_t builds = 0;            // how many times it was built
      QF::Shader shader;
    };
    struct Variant {
      std::map<std::string, Option> options;   // the enabled options by name
      QF::Shader shader;                       // the program once `GetShader` has given it
      std::shared_ptr<PendingProgram> source;  // null when a file was missing
      uint64_t build = 0;                      // the source's build `shader` was taken from
    };

    // Everything empty, active variant 0, saved values zero.
    Render();
    // The four strings; no variants, options, rules or sliders; every component of the saved
    // lower thresholds -4.
    Render(const std::string& name, const std::string& fshader, const std::string& vshader,
           const std::string& defaultDefines);

    // Discards the variants and builds them again from the render's options followed by
    // `globalOptions`: one program per allowed combination, its files read now and compiled
    // (needs a GL context) when `GetShader` first gives it.
    // An active variant beyond the new count becomes 0.
    void Reload(const std::vector<Option>& globalOptions);

    // The active variant's program; null when the render has no variants.
    QF::Shader* GetShader();
    int GetActiveVariant() const { return m_activeVariant; }
    int GetVariantCount() const { return static_cast<int>(m_variants.size()); }
    const std::vector<Variant>& GetVariants() const { return m_variants; }
    std::string GetName() const { return m_name; }
    std::vector<Option>* GetOptions() { return &m_options; }
    const std::map<std::string, Rule>& GetRules() const { return m_rules; }
    std::vector<RenderSlider<float>>* GetFloatVect() { return &m_floatSliders; }
    std::vector<RenderSlider<glm::vec2>>* GetVect2() { return &m_vec2Sliders; }
    std::vector<RenderSlider<glm::vec3>>* GetVect3() { return &m_vec3Sliders; }
    std::vector<RenderSlider<glm::vec4>>* GetVect4() { return &m_vec4Sliders; }
    // The first slider of that kind whose name equals `name` exactly; null when none.
    RenderSlider<float>* GetFloatSlider(const std::string& name);
    RenderSlider<glm::vec2>* GetVec2Slider(const std::string& name);
    RenderSlider<glm::vec3>* GetVec3Slider(const std::string& name);
    RenderSlider<glm::vec4>* GetVec4Slider(const std::string& name);

    // Option switching. True when the active variant has the option.
    bool IsOptionEnabled(const std::string& name) const;
    // Turns the option on or off and activates the variant of the resulting option set.
    // With `applyRules`, an option whose rule forbids enabled options turns those off first.
    // A request that matches no variant leaves the active variant as it was.
    void EnableOption(const std::string& name, bool enable, bool applyRules);
    // Out of range: a warning, nothing changes.
    void SetActiveVariant(int index);
    // Recomputes every slider's `active` flag from the active variant's program.
    void ActivateVariant();
    void SetParametersStatusIfName(const char* uniform, QF::Shader::QF_TYPE type);
    void ResetParametersStatus();
    // Replaces the options and rules; the variants are not rebuilt (`Reload` does that).
    void SetOptionsAndRules(const std::vector<Option>& options,
                            const std::map<std::string, Rule>& rules);
    // Makes the active program current and uploads every slider whose uniform the program
    // has with the slider's type. Allocates nothing.
    void Apply();

    // The slider object: uniform -> the stored value as text ("%g" per component, C locale).
    Json::Value Serialize() const;
    // Sets the sliders named in a slider object; members whose value is an object or an
    // array are logged and skipped. Nothing is uploaded.
    void Deserialize(const Json::Value& sliders);
    // Uniform -> stored value as "%.5f" per component (C locale), for the project database.
    std::map<std::string, std::string> ToMap() const;

    // ---- Native thresholds, saved values and channel toggles (by display name: "Brightness"
    // float and vec3, "Brightness  Ch. 4", "Contrast" float and vec4, "Threshold", "Window",
    // "RGBA Threshold Low/High", "RGBA Window Low/High"). Channels are 0 .. 3; another
    // channel is reported and changes nothing (the thresholds then answer (0, 1)).
    // The lowest and highest normalised intensity that can show on screen: values as
    // uploaded; not clamped. A slider the render lacks takes its neutral value (brightness
    // and contrast 1, window and threshold (0, 1), RGBA lows 0, highs 1), reported once. A
    // brightness or contrast that is not positive gives (high, high).
    glm::vec2 GetNativeThreshold(int channel, bool perChannel);
    // Lows and highs of every channel, each clamped to 0 .. 1; channels from `channelCount`
    // on are 0.
    std::pair<glm::vec4, glm::vec4> GetNativeThresholds(int channelCount);
    // Keeps the channel's stored brightness and RGBA threshold limits aside.
    void SaveSliderValue(int channel);
    void SetSliderValue(int i, float value);
    glm::vec4 GetSliderValues() const { return m_sliderValues; }
    // Switches the channel's brightness to its saved value or off (e^-19), tells the session
    // the render's sliders (unless a narration plays) and rebuilds the current project's
    // histogram and colocalisation. `core` may be null (nothing is shared).
    void ToggleIntensityByChannel(int channel, bool on, IOctreeCore* core);
    // Switches the channel's RGBA threshold limits to their saved values or off (-4).
    void ToggleThresholdByChannel(unsigned channel, bool on);

    // Saved slider values and per-channel thresholds (kept with the render).
    glm::vec4 m_sliderValues{0.0f};
    glm::vec4 m_savedThresholdsHigh{0.0f};
    glm::vec4 m_savedThresholdsLow{0.0f};

   private:
    friend class RenderSchemes;
    // Calls `f` with the slider list whose values have `components` components (1 float,
    // 2..4 the vectors); false, without a call, for any other count.
    template <typename F>
    bool WithSliders(size_t components, F&& f) {
      switch (components) {
        case 1:
          f(m_floatSliders);
          return true;
        case 2:
          f(m_vec2Sliders);
          return true;
        case 3:
          f(m_vec3Sliders);
          return true;
        case 4:
          f(m_vec4Sliders);
          return true;
        default:
          return false;
      }
    }
    void BuildVariants(const std::vector<Option>& candidates);
    // The index of the first variant whose option names are exactly `names`; -1 when none.
    template <typename Names>
    int FindVariant(const Names& names) const;

    std::vector<Variant> m_variants;
    int m_activeVariant = 0;
    std::string m_name;
    std::string m_defaultDefines;
    std::vector<Option> m_options;
    std::map<std::string, Rule> m_rules;
    std::string m_fshader;
    std::string m_vshader;
    std::vector<RenderSlider<float>> m_floatSliders;
    std::vector<RenderSlider<glm::vec2>> m_vec2Sliders;
    std::vector<RenderSlider<glm::vec3>> m_vec3Sliders;
    std::vector<RenderSlider<glm::vec4>> m_vec4Sliders;
  };

  using PaletteMap = std::map<std::string, std::shared_ptr<QF::Texture>>;

  // The palette ID that makes the transfer function the palette.
  static const std::string k_transferFunctionPaletteID;

  // A set built from the registries: renders copied, render 0 activated with carry-over,
  // no current palette. The palette frame buffer is made by the first `AddPalette`, so
  // construction changes no GL binding.
  RenderSchemes();
  RenderSchemes(const RenderSchemes& other);
  RenderSchemes& operator=(const RenderSchemes& other);
  ~RenderSchemes();

  // ---- start-up and shutdown (static)
  // Reads the scheme file (resource location), appends its renders to the render array,
  // rebuilds the variants of every render in it, then registers the built-in and the user
  // colour maps. A missing file loads nothing. REQUIRES: a current GL context.
  static void OpenSchemeFile(const char* path);
  // Empties the palette registry, releasing its textures (while the GL context exists).
  static void Free();
  static std::vector<Render>& GetRenderArray();
  static PaletteMap& GetPalettes();
  static std::map<std::string, Raster>& GetPaletteRaster();
  static std::map<int, std::string>& GetOldPalettes();

  // ---- renders. Indices out of range give null, or are ignored with a warning.
  Render* GetRender(int index);
  int GetRenderCount() const { return static_cast<int>(m_renders.size()); }
  // Render 3, the slice render; null when the scheme has fewer than four renders.
  Render* GetSliceRender();
  int GetCurrentRenderID() const { return m_currentRenderID; }
  // Stores the index only (no activation).
  void SetCurrentRenderID(int index);
  // Null when the set has no renders.
  Render* GetCurrentRender();
  void ApplyCurrentRender();
  // Makes the render current. `plain` true: a plain switch; false: the current render's
  // slider values and option states carry over to it.
  void ActivateRender(int index, bool plain);
  // Step to the next or previous render, wrapping; the new render keeps its own values.
  void IncreaseCurrentRender();
  void DecreaseCurrentRender();

  // ---- JSON: {"ActiveRenderer": name, "Palette": id, "Renders": {name: {"EnabledOptions":
  // [...], "Sliders": {...}}}}
  Json::Value Serialize() const;
  // Restores from a document, or from a JSON string holding one. Text that does not parse,
  // or a document that is no object, changes nothing; bad members are skipped. Ends with a
  // carry-over switch to the document's active render.
  void Deserialize(Json::Value document);

  // ---- project database, preset 0 (the project's own) or 1, 2, ...
  // Damaged entries are logged and skipped; the rest loads. Uploads nothing.
  void LoadShaderSettings(ProjectIO::Project& project, int preset);
  // Writes every setting in one atomic batch; never deletes keys. False (nothing written)
  // when the database refused the write.
  bool SaveShaderSettings(ProjectIO::Project& project, int preset);

  // ---- palettes
  // Registers an 8-bit RGB (type 6) or RGBA (type 9) raster under `name` in the set's palette
  // texture and makes it current; the previous added palette's registration goes. A raster of
  // another type, of side 0 or beyond the GL limit, or shorter than its rows, is refused with
  // a warning and changes nothing.
  void AddPalette(std::string& name, Raster& raster);
  // Binds the current palette on unit 5 ("transfer": the transfer function). An ID without a
  // texture binds legacy map 0 instead (unit 5 is unbound when there is none) and warns once
  // per ID. Allocates nothing after that warning.
  void ApplyCurrentPalette();
  bool HasPalette(const std::string& id) const;
  void NextPalette();
  void PreviousePalette();
  // By legacy index: an unknown index, or one whose map is not loaded, changes nothing.
  void SetCurrentPalette(int legacyIndex);
  // By ID; the raster becomes the palette's raster (empty when it has none).
  void SetCurrentPalette(std::string id);
  Raster GetRaster() const { return m_raster; }
  TransferFunction* GetTransferFunction() { return &m_transferFunction; }
  // Gives a transfer function without points those of the current palette
  // (`TransferFunction::TakePalette`, the palette read back from its texture), so that
  // switching to it leaves the picture as it is. False, and nothing changed, when the
  // function has points, the current palette is the transfer function or has no pixels.
  bool TakePaletteIntoTransferFunction();
  // The current palette's texture; null when the ID has none.
  std::shared_ptr<QF::Texture> GetCurrentPalette() const;
  std::string GetCurrentPaletteID() const { return m_currentPaletteID; }
  // The smallest legacy index mapped to the current ID, else 0.
  int GetCurrentPaletteIDint() const;

 private:
  // Reads the palette's texture back into m_raster (RGBA8); an ID without a texture leaves
  // the raster as it is.
  void ReadBackPalette(const std::string& id);
  // Switches the palette as the JSON member or stored legacy entry asks.
  void ApplyPaletteText(const std::string& text);
  bool IsIndexValid(int index) const;
  static void LoadBuiltInColorMaps();
  static void LoadUserColorMaps();

  int m_currentRenderID = 0;
  std::string m_currentPaletteID;
  Raster m_raster;
  std::string m_addedPaletteID;
  std::vector<Render> m_renders;
  PaletteMap m_palettes;
  std::map<std::string, Raster> m_paletteRasters;
  std::map<int, std::string> m_oldPalettes;
  TransferFunction m_transferFunction;
  // Shared by copies of the set; initialised by the first AddPalette.
  std::shared_ptr<QF::FBO> m_paletteFBO;
  // IDs already reported as having no texture.
  std::set<std::string> m_missingPalettes;
};

// The uploaded value of a slider, or `neutral` when the render lacks it; a missing slider is
// reported once per name and process ("The render has no slider ...").
void ReportMissingSlider(const char* name);
template <typename T>
T SliderValueOr(RenderSlider<T>* slider, const char* name, const T& neutral) {
  if (slider) return slider->GetValue();
  ReportMissingSlider(name);
  return neutral;
}
