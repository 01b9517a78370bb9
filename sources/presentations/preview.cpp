#include "presentations/preview.h"

#include "core.h"
#include "datalibraries/supplementalfilemanager.h"

void Preview::ShowNext() {
  SupplementalFileManager* files = m_core ? m_core->GetSupplementalFileManager() : nullptr;
  if (!files) return;
  files->SetSlideIndex(files->GetSlideIndex() + 1);
}

void Preview::ShowPrevious() {
  SupplementalFileManager* files = m_core ? m_core->GetSupplementalFileManager() : nullptr;
  if (!files) return;
  files->SetSlideIndex(files->GetSlideIndex() - 1);
}
