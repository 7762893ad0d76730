#pragma once
// What assistive technology (a screen reader, any AT-SPI client) sees of the
// window where Qt's own accessible interfaces fall short:
// - a combo box is named by what it is (its accessible name, or its
//   label's text), and tells the entry it shows as its value;
// - only the control with the keyboard reports focus: not the tab widget
//   or the scroll area viewport whose focus it forwards, and a page tab
//   only while its tab bar has the keyboard;
// - the chart of the records is an image with a description of what it
//   draws, and the traffic log a window;
// - a label marked as a counter (settings::form::kCounterProperty) says its
//   name with its count.
namespace app {

// Installs the interfaces for the whole application; once is enough.
void InstallWindowAccessibility();

}  // namespace app
