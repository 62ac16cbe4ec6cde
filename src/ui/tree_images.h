// The images of the channel tree, by image index: 1 folder, 2 open folder, 3 outline folder,
// 4 Watches folder, 5 web-search folder, 6 labels, 7 favorites, 8 feed channel, 9 new items
// below a collapsed node (and a channel being updated), 10 a sync account, 11 to 13 the red,
// green and blue labels. Drawn at run time so they scale with the screen; one consistent
// flat style, coloured by role. Index 0 and unknown indexes give the channel image. Site
// icons come later, at indexes from kTreeImageCount on.
#pragma once

#include <QIcon>

namespace tw {

inline constexpr int kTreeImageCount = 14;

QIcon TreeImage(int index);
// The tag of a label mark (kRedMark, kGreenMark or kBlueMark), as its tree node shows it; a null
// icon for any other mark.
QIcon LabelImage(char mark);

// Site icons shown as channel images, added for the run at the indexes after the built-in
// images (kTreeImageCount and up). An index never returns to the built-in range, and one
// that is not (or no longer) in the list shows the channel image. UI thread only.
int AddSiteImage(const QIcon& icon);
void ReplaceSiteImage(int index, const QIcon& icon);
// Forgets every site icon (the next one added gets kTreeImageCount again).
void ClearSiteImages();
int SiteImageCount();
// The web search button's magnifier, drawn to fill its 16 units so nothing of it is lost
// beside the button's menu arrow; `dark` draws its rim light for the dark toolbars.
QIcon SearchImage(bool dark = false);
// The full-screen command's window frame drawn in `ink`: the style's own picture is black,
// which the dark look would hide on its dark toolbar.
QIcon FullScreenImage(const QColor& ink);
// A channel whose last update failed: shown instead of its image while it is not updating.
QIcon FailedChannelImage();
// The tray icon frames: frame 0 is the idle icon, the others cycle while updates run.
QIcon TrayFrame(int frame);
inline constexpr int kTrayFrameCount = 4;

} // namespace tw
