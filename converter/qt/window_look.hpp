// What the converter's two windows share: fonts, frame and placement.
#pragma once

class QWidget;

namespace varnel::app {

/// Lets DejaVu Sans stand in for the fonts that the windows name ("Arial Black", "Verdana" and
/// the dialog font "MS Sans Serif"). Call it before the first window is created.
void installConvertorFonts();

/// Gives `window` the dialog font (for its controls without a font of their own), a fixed size
/// (its current one) and a title bar with a close box only.
void fixWindowFrame(QWidget& window);

/// Moves `window` to the centre of its screen's available area.
void centreOnScreen(QWidget& window);

}  // namespace varnel::app
