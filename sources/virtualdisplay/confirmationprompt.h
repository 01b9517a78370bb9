// ConfirmationPrompt: the in-world yes/no prompt.
//
// So far it is created in Core's order; prompting comes with the in-world displays.
// Thread safety: the frame thread.
#pragma once

class Core;

class ConfirmationPrompt {
 public:
  explicit ConfirmationPrompt(Core*) {}
  ConfirmationPrompt(const ConfirmationPrompt&) = delete;
  ConfirmationPrompt& operator=(const ConfirmationPrompt&) = delete;
};
