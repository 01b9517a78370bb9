// ImageArc: an arc of images around the viewer.
//
// So far it is created and advanced in the application's order; the arc comes with the
// volume rendering.
// Thread safety: the frame thread.
#pragma once

class Core;

class ImageArc {
 public:
  explicit ImageArc(Core*) {}
  ImageArc(const ImageArc&) = delete;
  ImageArc& operator=(const ImageArc&) = delete;
  void Update() {}
};
