/* `AvatarManager`: the users' avatars, their models, downloads and drawing.
 *
 * The head pose and the emotion cross as handles and are copied; a null one is refused
 * before anything is drawn. `DeleteAvatar` removes the local user's stored avatar and needs
 * no manager.
 */

%{
#include "avatarmanager/avatarmanager.h"
%}

class Core;

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")
namespace QF {
class Camera;
}

// The emotion a user shows, held by the host as an opaque handle.
namespace Avatar {
%nodefaultctor Emotion;
%nodefaultdtor Emotion;
struct Emotion {};
}  // namespace Avatar

class AvatarManager {
 public:
  AvatarManager(Core *core);
  ~AvatarManager();

  void Update(float deltaSeconds);
  void Draw(QF::Camera *camera, int slot, glm::mat4 transform, float mouthOpen,
            Avatar::Emotion emotion);
  bool HasUserAvatar(int slot) const;
  void AddModel(int slot, const std::string &name = "");
  bool DownloadAvatar(const std::string &url, unsigned int version = 0, int slot = -1,
                      bool forOtherUser = false);
  static void DeleteAvatar();
};

%clear Core *core;
