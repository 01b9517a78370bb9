#include "presentations/preview.h"

#include <algorithm>

#include "core.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"

void Preview::ShowNext() {
  SupplementalFileManager* files = m_core ? m_core->GetSupplementalFileManager() : nullptr;
  SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr;
  if (!files || !library) return;
  const int count = int(library->GetActiveFilesList().size());
  files->SetSlideIndex(std::clamp(files->GetSlideIndex() + 1, -1, count));
}

void Preview::ShowPrevious() {
  SupplementalFileManager* files = m_core ? m_core->GetSupplementalFileManager() : nullptr;
  SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr;
  if (!files || !library) return;
  const int count = int(library->GetActiveFilesList().size());
  files->SetSlideIndex(std::clamp(files->GetSlideIndex() - 1, -1, count));
}
