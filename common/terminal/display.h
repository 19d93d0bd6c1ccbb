#pragma once
// The display that shows the screen model to the user.

#include "common/screen/screen.h"

namespace tolvenar {

/// Shows the screen model to the user. As a ScreenListener it hears every change
/// in order (used by line and pipe output); Present makes the model visible now
/// (used by full-screen drawing).
class Display : public ScreenListener {
 public:
  void OnChar(unsigned char) override {}
  void OnNewRow() override {}
  void OnLocate(int, int) override {}
  void OnClear() override {}
  void OnErase() override {}
  /// Brings what the user sees up to date with the model.
  virtual void Present(const Screen&) {}
  /// Leaves the output to what follows the run (the shell): whatever is held
  /// back is written and an open line is ended, as each display needs.
  virtual void Finish() {}
};

}  // namespace tolvenar
