#pragma once
// The keyboard shortcuts of the main operations. Each belongs to its button
// and works while the button is shown (its page in front); the captions stay
// as they are, and each button's tooltip names its key.
class QWidget;

namespace app {

// Gives the buttons of `window` their keys and names them in their tooltips.
void InstallShortcuts(QWidget* window);

}  // namespace app
