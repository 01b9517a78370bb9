// The back-end clients over any replies: the input is the replies by path (replyserver.h),
// served on loopback to the clients' real request path (every base address setting points
// at it). The room directory, the project and presentation publishing clients and the
// account client each make their calls and read what comes back; nothing a server answers
// may crash a client or make it throw. The account's cache is removed after each input.
#include <cstdint>
#include <string>

#include "configsettings/configmanager.h"
#include "fuzzsupport.h"
#include "multiplayer/serversecretaryrelay.h"
#include "online/datasuppliers/presentationsdatasupplier.h"
#include "online/datasuppliers/viewdatasupplier.h"
#include "online/userauthenticator/userauthenticator.h"
#include "replyserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  OvFuzz::ReplyServer& server = OvFuzz::ReplyServer::Get();
  server.Serve(OvFuzz::SplitReplies(data, size));
  for (const char* setting : {"roomDirectoryBaseUrl", "projectsBaseUrl", "presentationsBaseUrl",
                              "accountBaseUrl", "accountServiceUrl"})
    ConfigManager::m_variables.SetStringVariable(setting, server.Url() + "/" + setting);

  ServerSecretaryRelay::GetServerInfos();
  ServerSecretaryRelay::FindPrivateRoom("abc123");
  ServerSecretaryRelay::checkValidRoomHash("0123abcd");
  ServerSecretaryRelay relay;
  relay.SetOwnerKey("owner");
  relay.GetAccessCode();
  relay.GetPrivateRooms();

  ViewDataSupplier projects;
  projects.GetViewProject(1);
  projects.GetThumbnail(server.Url() + "/thumbnail.png");
  PresentationsDataSupplier presentations;
  presentations.GetPresentation(2);
  presentations.CreateEntry(server.Url() + "/presentation.zip", "t", "a", "d", "c", "");

  UserAuthenticator account;
  account.LogIn({"user@example.org", "password", true});
  account.LogInWithToken();
  account.UpdatePassword({"password", "new password"});
  account.LogInWithToken("token", "id");
  account.CreateNewUser({"First", "Last", "user@example.org", "password"});
  account.ResetPassword("user@example.org");
  account.LogOut();
  return 0;
}
