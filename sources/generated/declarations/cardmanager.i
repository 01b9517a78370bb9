/* `CardManager`: creates, stores, lists, deletes and restores cards, and tells the host
 * through its callback objects (which the host keeps alive while they are set; a null one
 * empties the slot). Cards and the screenshot pass by value: the host's objects stay as they
 * are. The pending shared card crosses as a copy of the flag and card, freed by the host.
 */

%{
#include "core.h"
#include "platform/csharpcallback.h"
#include "presentations/cardmanager.h"

using SharedCardState = std::pair<bool, CardRecord>;
%}

%nodefaultctor SharedCardState;
class SharedCardState {};

class CardManager {
 public:
  CardManager(Core* core);
  CardManager();
  ~CardManager();

  CardRecord CreateCard() const;
  std::string SaveCard(CardRecord card, Raster image);
  bool SaveCardToDB(const std::string& project, const std::string& id, const CardRecord& card);
  CardRecord GetCard(const std::string& project, const std::string& id) const;
  bool DeleteCard(const std::string& project, const std::string& id);
  std::map< std::string,CardRecord > GetProjectCards(const std::string& project) const;
  static bool SaveCardToFile(const CardRecord& card, const boost::filesystem::path& path);
  static CardRecord GetSupplementalCard(const boost::filesystem::path& path);

  void RestoreState(CardRecord card, bool forceLocal = false, bool useSessionNames = false);
  void RestoreState(CardRecord card, const std::string& attachedProject);

  SharedCardState GetIsRestoringSharedCard() const;
  void SetIsRestoringSharedCard(bool restoring);

  void SetCardSavedCallback(CSharpCallback* callback);
  void SetRefreshProjectInfoCallback(CSharpCallback* callback);
  void SetRefreshProjectTreeViewCallback(CSharpCallback* callback);
  void SetRefreshPresentationTreeViewCallback(CSharpCallback* callback);
  void RefreshProjectTreeView();
  void RefreshPresentationTreeView();
};

%extend CardManager {
  // Kept for the host's test menu; there is nothing to make.
  void CreateTest() {}
}
