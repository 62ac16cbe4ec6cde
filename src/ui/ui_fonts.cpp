// FontDescription → QFont, relative to the desktop font.
#include "ui_fonts.h"

#include "app/global.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>
#include <cmath>

namespace tw {

// Without the settings object, only the font name is filled in; the Chinese flag and size step
// keep their defaults.
UIFontSettings CurrentUIFontSettings() {
    UIFontSettings settings;
    if (GlobalExists()) {
        const TGlobal& global = Global();
        settings.simplifiedChinese = global.IsSimplifiedChinese();
        settings.fontName = global.FontName;
        settings.fontStep = global.FontSizeStep;
    } else {
        settings.fontName = kDesktopFontName;
    }
    return settings;
}

QFont ToQFont(const FontDescription& font, const QFont& base) {
    QFont result = base;
    const QString face = QString::fromStdString(font.face);
    // "Default" and faces the system lacks keep the desktop's family.
    if (!face.isEmpty() && face != QLatin1String(kDesktopFontName) &&
        QFontDatabase::hasFamily(face))
        result.setFamily(face);
    // The Windows sizes are relative to an 11 pixel (9 point) normal font.
    double ratio = 1.0;
    // A height wins over a point size, and a negative height counts by its size: height -13 gives
    // a ratio of 13/11.
    if (font.height != 0)
        ratio = std::abs(font.height) / 11.0;
    else if (font.pointSize > 0)
        ratio = font.pointSize / 9.0;
    // A font sized in pixels has no point size (-1), so 9 points stands in as its base.
    const double basePoints = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
    // Rounded to quarter points and never below 5: a 10 point base at 13/11 is 11.82, times 4
    // rounds to 47, giving 11.75.
    result.setPointSizeF(std::max(5.0, std::round(basePoints * ratio * 4) / 4));
    return result;
}

QFont UIFont(std::string_view face, int height) {
    // The description starts empty, so only the settings, face and height decide it.
    const FontDescription description = ApplyUIFont({}, CurrentUIFontSettings(), face, height);
    return ToQFont(description, QApplication::font());
}

void ApplyUIFontTo(QWidget* widget, std::string_view face, int height) {
    // A null widget is ignored.
    if (widget)
        widget->setFont(UIFont(face, height));
}

} // namespace tw
