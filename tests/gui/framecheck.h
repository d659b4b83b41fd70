#pragma once
// Checks shared by the tests of both windows.
#include <string>
#include <vector>

class QWidget;

namespace guitest {

// Every group box among the window's widgets against every sibling it could frame: one line per
// sibling whose rectangle crosses one of the box's frame lines or its caption, and one per group
// box that is not drawn as the dialogs draw it. Empty when the window is sound.
std::vector<std::string> FrameLineCrossings(const QWidget& window);

}  // namespace guitest
