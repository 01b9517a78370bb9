// CardManager: the saved views (cards) and their restoring.
//
// So far it is created over Core; cards, their store and restoring come with the presentations.
// Thread safety: the frame thread.
#pragma once

class Core;

class CardManager {
 public:
  explicit CardManager(Core*) {}
  CardManager(const CardManager&) = delete;
  CardManager& operator=(const CardManager&) = delete;
};
