// ImageRender: the image quads shown beside a volume.
//
// So far it is created and advanced in the application's order; the quads come with the
// volume rendering.
// Thread safety: the frame thread.
#pragma once

class Core;

class ImageRender {
 public:
  explicit ImageRender(Core*) {}
  ImageRender(const ImageRender&) = delete;
  ImageRender& operator=(const ImageRender&) = delete;
  void Update() {}
};
