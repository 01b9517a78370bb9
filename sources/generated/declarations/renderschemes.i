/* `RenderSchemes`: a project's renders (shader families with options, rules, variants and
 * sliders), palettes and transfer function, and its nested records.
 *
 * Render handles point into the set's render list: valid while the set lives and its list is
 * not rebuilt (`OpenSchemeFile`, `Deserialize`). The option list, the four slider lists, the
 * shader and the transfer function are the set's, handed out by address. Documents, maps,
 * textures, threshold pairs and rasters are new objects the host frees. The shader type is
 * an enumeration value in a handle of its own.
 */

%{
#include "core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "qfframework/qftexture/qftexture.h"

using TexturePtr = std::shared_ptr<QF::Texture>;
using NativeThresholds = std::pair<glm::vec4, glm::vec4>;
using StringToStringMap = std::map<std::string, std::string>;
%}

%nodefaultctor TexturePtr;
class TexturePtr {};
%nodefaultctor NativeThresholds;
class NativeThresholds {};
%nodefaultctor StringToStringMap;
class StringToStringMap {};

// The shader of a variant, handed out by address only.
namespace QF {
%nodefaultctor Shader;
%nodefaultdtor Shader;
class Shader {};
}  // namespace QF

%rename(RenderSchemes_Render) RenderSchemes::Render;
%rename(RenderSchemes_Render_Option) RenderSchemes::Render::Option;
%rename(RenderSchemes_Render_Rule) RenderSchemes::Render::Rule;
%rename(RenderSchemes_Render_Variant) RenderSchemes::Render::Variant;

class RenderSchemes {
 public:
  class Render {
   public:
    struct Option {
      Option();
      std::string name;
      std::string text;
      std::string icon;
      std::string defines;
      std::string hideif;
      std::string addDivider;
    };
    struct Rule {
      Rule();
      std::string condition;
    };
    struct Variant {
      Variant();
    };

    Render();
    Render(const std::string& name, const std::string& fshader, const std::string& vshader,
           const std::string& defaultDefines);

    std::string GetName() const;
    int GetActiveVariant() const;
    void SetActiveVariant(int index);
    void ActivateVariant();
    void Apply();
    void EnableOption(std::string name, bool enable, bool applyRules);
    bool IsOptionEnabled(std::string name) const;
    std::vector< RenderSchemes::Render::Option >* GetOptions();
    void SetOptionsAndRules(const std::vector< RenderSchemes::Render::Option >& options,
                            const std::map< std::string,RenderSchemes::Render::Rule,std::less< std::string > >& rules);
    void Reload(const std::vector< RenderSchemes::Render::Option >& globalOptions);
    QF::Shader* GetShader();
    std::vector< RenderSlider< float > >* GetFloatVect();
    std::vector< RenderSlider< glm::vec2 > >* GetVect2();
    std::vector< RenderSlider< glm::vec3 > >* GetVect3();
    std::vector< RenderSlider< glm::vec4 > >* GetVect4();
    void ResetParametersStatus();
    void SetParametersStatusIfName(const char* uniform, QF::Shader::QF_TYPE type);
    glm::vec4 GetSliderValues() const;
    void SetSliderValue(int i, float value);
    glm::vec2 GetNativeThreshold(int channel, bool perChannel);
    NativeThresholds GetNativeThresholds(int channelCount);
    void ToggleIntensityByChannel(int channel, bool on, Core* core);
    void ToggleThresholdByChannel(int channel, bool on);
    StringToStringMap ToMap() const;
    Json::Value Serialize() const;
    void Deserialize(Json::Value sliders);
  };

  RenderSchemes();
  ~RenderSchemes();

  static void OpenSchemeFile(const char* path);
  static void Free();

  // --- renders
  int GetRenderCount() const;
  RenderSchemes::Render* GetRender(int index);
  RenderSchemes::Render* GetCurrentRender();
  RenderSchemes::Render* GetSliceRender();
  int GetCurrentRenderID() const;
  void SetCurrentRenderID(int index);
  void ActivateRender(int index, bool plain);
  void IncreaseCurrentRender();
  void DecreaseCurrentRender();
  void ApplyCurrentRender();

  // --- palettes
  void ApplyCurrentPalette();
  void AddPalette(std::string& name, Raster& raster);
  bool HasPalette(std::string& name);
  void SetCurrentPalette(std::string id);
  void SetCurrentPalette(int legacyIndex);
  void NextPalette();
  void PreviousePalette();
  TexturePtr GetCurrentPalette() const;
  std::string GetCurrentPaletteID() const;
  int GetCurrentPaletteIDint() const;
  Raster GetRaster() const;
  TransferFunction* GetTransferFunction();

  // --- settings: project database and JSON
  void LoadShaderSettings(ProjectIO::Project& project, int preset);
  void SaveShaderSettings(ProjectIO::Project& project, int preset);
  Json::Value Serialize() const;
  void Deserialize(Json::Value document);
};

OV_FIELD_BY_HANDLE(RenderSchemes::Render::Rule, RenderSchemes_Render_Rule,
                   std::vector< std::string >, activated,
                   "Attempt to dereference null std::vector< std::string >")
OV_FIELD_BY_HANDLE(RenderSchemes::Render::Rule, RenderSchemes_Render_Rule,
                   std::vector< std::string >, deactivated,
                   "Attempt to dereference null std::vector< std::string >")
OV_FIELD_BY_HANDLE(RenderSchemes::Render::Variant, RenderSchemes_Render_Variant,
                   %arg(std::map< std::string,RenderSchemes::Render::Option >), options,
                   "Attempt to dereference null std::map< std::string,RenderSchemes::Render::Option >")
OV_FIELD_BY_HANDLE(RenderSchemes::Render::Variant, RenderSchemes_Render_Variant, QF::Shader,
                   shader, "Attempt to dereference null QF::Shader")

%extend RenderSchemes::Render {
  // Keeps the channel's brightness and threshold limits aside and answers the brightness
  // kept (0 for a channel outside 0 .. 3, which keeps nothing).
  float SaveSliderValue(int channel) {
    $self->SaveSliderValue(channel);
    return channel >= 0 && channel < 4 ? $self->m_sliderValues[channel] : 0.0f;
  }
}

%extend RenderSchemes {
  // The project's own settings, preset 0.
  void LoadShaderSettings(ProjectIO::Project& project) { $self->LoadShaderSettings(project, 0); }
  void SaveShaderSettings(ProjectIO::Project& project) { $self->SaveShaderSettings(project, 0); }
  // Carrying the previous render's slider values and options over.
  void ActivateRender(int index) { $self->ActivateRender(index, false); }
}
