// Painted tree and tray images. Each is drawn on a 16 unit grid and rendered at 16, 32 and
// 48 pixels so high-DPI screens get sharp icons.
#include "tree_images.h"

#include "browse/news_list_model.h"
#include "browse/node_info.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <functional>
#include <vector>

namespace tw {

namespace {

const QColor kFolderFill(0xE8, 0xB3, 0x3C);
const QColor kFolderEdge(0xA8, 0x74, 0x10);
const QColor kFeedOrange(0xF2, 0x83, 0x1F);

void DrawFolder(QPainter& p, const QColor& fill, const QColor& edge, bool open) {
    p.setPen(QPen(edge, 0.8));
    p.setBrush(fill.darker(110));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(fill);
    if (open) {
        QPainterPath front;
        front.moveTo(3, 7);
        front.lineTo(15.5, 7);
        front.lineTo(13.5, 13.5);
        front.lineTo(1.5, 13.5);
        front.closeSubpath();
        p.drawPath(front);
    } else {
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
}

void DrawFeedSymbol(QPainter& p, QRectF box, const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, box.width() * 0.18, box.width() * 0.18);
    const double u = box.width() / 12.0;
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(box.left() + 3.2 * u, box.bottom() - 3.2 * u), 1.3 * u, 1.3 * u);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.5 * u, Qt::SolidLine, Qt::FlatCap));
    const QPointF corner(box.left() + 2 * u, box.bottom() - 2 * u);
    for (double r : {5.0 * u, 8.3 * u})
        p.drawArc(QRectF(corner.x() - r, corner.y() - r, 2 * r, 2 * r), 0, 90 * 16);
}

void DrawTag(QPainter& p, const QColor& fill, const QColor& edge) {
    p.setPen(QPen(edge, 0.9));
    p.setBrush(fill);
    QPainterPath tag;
    tag.moveTo(1.5, 3);
    tag.lineTo(9, 3);
    tag.lineTo(14.5, 8.5);
    tag.lineTo(9, 14);
    tag.lineTo(1.5, 14);
    tag.closeSubpath();
    p.drawPath(tag);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(4.5, 8.5), 1.2, 1.2);
}

void DrawImage(QPainter& p, int index) {
    switch (index) {
    case 1:
        DrawFolder(p, kFolderFill, kFolderEdge, false);
        break;
    case 2:
        DrawFolder(p, kFolderFill, kFolderEdge, true);
        break;
    case 3: // outline folder: folder with a small feed badge
        DrawFolder(p, kFolderFill, kFolderEdge, false);
        DrawFeedSymbol(p, QRectF(8, 8, 7.5, 7.5), kFeedOrange);
        break;
    case 4: { // Watches: an eye
        p.setPen(QPen(QColor(0x2E, 0x6D, 0xB4), 1.1));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        QPainterPath eye;
        eye.moveTo(1, 8);
        eye.quadTo(8, 1, 15, 8);
        eye.quadTo(8, 15, 1, 8);
        p.drawPath(eye);
        p.setBrush(QColor(0x2E, 0x6D, 0xB4));
        p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
        break;
    }
    case 5: { // web search folder: folder with a magnifier
        DrawFolder(p, QColor(0x8C, 0xB8, 0xE8), QColor(0x3A, 0x6E, 0xA8), false);
        p.setPen(QPen(QColor(0x20, 0x40, 0x70), 1.4));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(9.5, 9), 2.7, 2.7);
        p.drawLine(QPointF(11.5, 11), QPointF(14.5, 14));
        break;
    }
    case 6: // labels: a tag
        DrawTag(p, QColor(0xE0, 0x4B, 0x4B), QColor(0x9A, 0x1F, 0x1F));
        break;
    case 11: // the red label
        DrawTag(p, QColor(0xE0, 0x30, 0x30), QColor(0x9A, 0x1F, 0x1F));
        break;
    case 12: // the green label
        DrawTag(p, QColor(0x30, 0xA0, 0x40), QColor(0x1C, 0x66, 0x28));
        break;
    case 13: // the blue label
        DrawTag(p, QColor(0x30, 0x60, 0xE0), QColor(0x1C, 0x3A, 0x90));
        break;
    case 7: { // favorites: a star
        p.setPen(QPen(QColor(0xB0, 0x80, 0x00), 0.9));
        p.setBrush(QColor(0xFF, 0xCC, 0x33));
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const double r = i % 2 == 0 ? 7.0 : 3.0;
            const QPointF point(8 + r * std::cos(angle), 8.6 + r * std::sin(angle));
            i == 0 ? star.moveTo(point) : star.lineTo(point);
        }
        star.closeSubpath();
        p.drawPath(star);
        break;
    }
    case 9: // new items: the feed symbol in green with a spark
        DrawFeedSymbol(p, QRectF(1, 2, 13, 13), QColor(0x2E, 0x9E, 0x44));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xD4, 0x00));
        p.drawEllipse(QPointF(13, 3), 2.6, 2.6);
        break;
    case 10: { // sync account: a cloud with two arrows going round
        p.setPen(QPen(QColor(0x2E, 0x6D, 0xB4), 0.9));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        QPainterPath cloud;
        cloud.addEllipse(QPointF(5, 9), 3.6, 3.2);
        cloud.addEllipse(QPointF(8.5, 6.5), 4.2, 4.0);
        cloud.addEllipse(QPointF(12, 9.5), 3.2, 2.8);
        cloud.addRect(QRectF(5, 9, 7, 3.3));
        cloud.setFillRule(Qt::WindingFill);
        p.drawPath(cloud.simplified());
        p.setPen(QPen(QColor(0x2E, 0x6D, 0xB4), 1.2));
        p.setBrush(Qt::NoBrush);
        const QRectF ring(6.2, 5.6, 4.6, 4.6);
        p.drawArc(ring, 30 * 16, 150 * 16);
        p.drawArc(ring, 210 * 16, 150 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0x6D, 0xB4));
        QPolygonF head1({QPointF(5.2, 7.6), QPointF(7.4, 7.6), QPointF(6.3, 9.2)});
        QPolygonF head2({QPointF(9.6, 8.2), QPointF(11.8, 8.2), QPointF(10.7, 6.6)});
        p.drawPolygon(head1);
        p.drawPolygon(head2);
        break;
    }
    default: // 8 and anything else: feed channel
        DrawFeedSymbol(p, QRectF(1.5, 1.5, 13, 13), kFeedOrange);
        break;
    }
}

QIcon PaintedIcon(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

namespace {

std::vector<QIcon>& SiteImages() {
    static std::vector<QIcon> images;
    return images;
}

} // namespace

int AddSiteImage(const QIcon& icon) {
    SiteImages().push_back(icon);
    return kTreeImageCount + static_cast<int>(SiteImages().size()) - 1;
}

void ReplaceSiteImage(int index, const QIcon& icon) {
    const int slot = index - kTreeImageCount;
    if (slot >= 0 && slot < static_cast<int>(SiteImages().size()))
        SiteImages()[static_cast<size_t>(slot)] = icon;
}

void ClearSiteImages() {
    SiteImages().clear();
}

int SiteImageCount() {
    return static_cast<int>(SiteImages().size());
}

QIcon TreeImage(int index) {
    if (index >= kTreeImageCount) {
        const int slot = index - kTreeImageCount;
        if (slot < static_cast<int>(SiteImages().size()))
            return SiteImages()[static_cast<size_t>(slot)];
    }
    static std::array<QIcon, kTreeImageCount> cache;
    const int slot = index >= 1 && index < kTreeImageCount ? index : 8;
    if (cache[slot].isNull())
        cache[slot] = PaintedIcon([slot](QPainter& p) { DrawImage(p, slot); });
    return cache[slot];
}

QIcon LabelImage(char mark) {
    switch (mark) {
    case kRedMark:
        return TreeImage(kRedLabelImage);
    case kGreenMark:
        return TreeImage(kGreenLabelImage);
    case kBlueMark:
        return TreeImage(kBlueLabelImage);
    default:
        return {};
    }
}

QIcon SearchImage(bool dark) {
    static QIcon cache[2];
    QIcon& icon = cache[dark ? 1 : 0];
    if (icon.isNull()) {
        const QColor rim = dark ? QColor(0xCF, 0xE0, 0xFF) : QColor(0x20, 0x40, 0x70);
        const QColor glass = dark ? QColor(0x3A, 0x4F, 0x6B) : QColor(0xDD, 0xEB, 0xFA);
        icon = PaintedIcon([rim, glass](QPainter& p) {
            p.setPen(QPen(rim, 1.6));
            p.setBrush(glass);
            p.drawEllipse(QPointF(6.5, 6.5), 4.6, 4.6);
            p.setPen(QPen(rim, 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 10), QPointF(14, 14));
        });
    }
    return icon;
}

QIcon FullScreenImage(const QColor& ink) {
    return PaintedIcon([ink](QPainter& p) {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2.5, 3.5, 11, 9));
        p.fillRect(QRectF(2.5, 3.5, 11, 2.5), ink);
    });
}

QIcon FailedChannelImage() {
    static QIcon cache;
    if (cache.isNull()) {
        cache = PaintedIcon([](QPainter& p) {
            // The feed symbol greyed, with a red warning sign over its corner.
            DrawFeedSymbol(p, QRectF(1.5, 1.5, 13, 13), QColor(0x9A, 0x9A, 0x9A));
            p.setPen(QPen(Qt::white, 0.8));
            p.setBrush(QColor(0xD3, 0x2F, 0x2F));
            p.drawEllipse(QPointF(11, 11), 4.6, 4.6);
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(11, 8.4), QPointF(11, 11.4));
            p.drawPoint(QPointF(11, 13.6));
        });
    }
    return cache;
}

QIcon TrayFrame(int frame) {
    static std::array<QIcon, kTrayFrameCount> cache;
    const int slot = ((frame % kTrayFrameCount) + kTrayFrameCount) % kTrayFrameCount;
    if (cache[slot].isNull()) {
        cache[slot] = PaintedIcon([slot](QPainter& p) {
            DrawFeedSymbol(p, QRectF(0.5, 0.5, 15, 15),
                           slot == 0 ? kFeedOrange : QColor(0x2E, 0x9E, 0x44));
            if (slot > 0) {
                // A dot runs round the corner while updates run.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0xFF, 0xE0, 0x40));
                const double angle = (slot - 1) * M_PI / 4;
                p.drawEllipse(QPointF(2.5 + 9 * std::sin(angle), 13.5 - 9 * std::cos(angle)), 1.8,
                              1.8);
            }
        });
    }
    return cache[slot];
}

} // namespace tw
