#include "capture/capturemanager.h"

#include "ovapplication.h"

void CaptureManager::Update(float seconds) {
  if (!m_reciever) return;
  if (m_reciever->IsDone())
    m_reciever.reset();
  else
    m_reciever->Update(seconds);
}

void CaptureManager::DoOffScreenRender(ovApplication* application) {
  ++m_offScreenHooks;
  // The receiver is held for the call: its callback may install another.
  const std::shared_ptr<CaptureReciever> reciever = m_reciever;
  if (!application || !reciever || !reciever->IsOffscreen() || reciever->IsDone() ||
      !reciever->IsFrameNeeded())
    return;
  reciever->PreRender(m_core);
  Raster frame = application->OffScreenRender(reciever->GetSize(), reciever->IsAlphaNeeded(),
                                              reciever->GetFOV());
  reciever->PostRender(m_core);
  DeliverFrame(std::move(frame));
}

void CaptureManager::DeliverFrame(Raster frame) {
  // Held for the call: the receiver's callback may install another.
  const std::shared_ptr<CaptureReciever> reciever = m_reciever;
  if (!reciever || reciever->IsDone()) return;
  m_lastRaster = frame;
  reciever->PushFrame(std::move(frame));
}
