// The interface font rules applied to widgets. The rules themselves (face, character set,
// size step) are decided in app/lang_text.h; here they become QFonts that follow the
// desktop: a face that is not installed falls back to the desktop's font, and sizes are
// scaled from the desktop's size (a Windows "normal" of 11 pixels or 9 points stands for the
// desktop's normal size), so DPI scaling and the user's font choice still apply.
#pragma once

#include "app/lang_text.h"

#include <QFont>
#include <string_view>

class QWidget;

namespace tw {

// The settings the rules read: from the settings object when it exists, else defaults.
UIFontSettings CurrentUIFontSettings();

// The QFont for a font description, based on `base` (the desktop font).
QFont ToQFont(const FontDescription& font, const QFont& base);

// The interface font for `face`/`height` (see ApplyUIFont).
QFont UIFont(std::string_view face = {}, int height = kNoFontHeight);

// Sets the widget's font by the interface font rules.
void ApplyUIFontTo(QWidget* widget, std::string_view face = {}, int height = kNoFontHeight);

} // namespace tw
