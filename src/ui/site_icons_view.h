// The channel tree's site icons on screen: StartIconFetch runs the site-icon pass of the
// core (sharing/site_icons.h) in the background and, as each icon file is ready, decodes
// and scales it (any format Qt reads: ICO, PNG, GIF, JPEG, BMP, SVG …) to the tree's icon
// size and shows it on every channel of that site; DropSiteIcons gives the channels their
// plain image back. ApplySiteIconsSetting does whichever UseFavicons asks for, so the
// options dialog can re-apply the setting through the window.
//
// A channel that shows the new-items image keeps it; its icon waits in IconIndex until the
// marker goes.
#pragma once

#include <QImage>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tw {

class TBackgroundJobs;
class TChannelTree;
class TGlobal;
class TIconStateStore;
class TTreeNode;

// The decoded icon at the two sizes the tree draws (16 and 32 pixels); null images when the
// bytes are no image Qt can read.
struct TSiteIconPixels {
    QImage normal;
    QImage large;
    bool IsNull() const { return normal.isNull(); }
};
// Any thread.
TSiteIconPixels DecodeSiteIcon(const QByteArray& bytes);

class TSiteIconsView : public QObject {
    Q_OBJECT
public:
    TSiteIconsView(TChannelTree& tree, TGlobal& global, TBackgroundJobs& jobs,
                   QObject* parent = nullptr);
    ~TSiteIconsView() override;

    // With UseFavicons on and channels in the tree: starts the pass unless one runs.
    void StartIconFetch();
    // Every channel back to its plain image, the icons forgotten, a running pass stopped.
    void DropSiteIcons();
    // StartIconFetch or DropSiteIcons, as UseFavicons says.
    void ApplySiteIconsSetting();
    bool Fetching() const { return fetching_; }
    // The icon image of a file, -1 when none was shown in this run.
    int ImageOf(const std::string& iconFile) const;

    // Called after icons changed in place (the tree must repaint).
    std::function<void()> onIconsChanged;
    // Called once a pass has ended.
    std::function<void()> onPassFinished;

private:
    void ShowIcon(const std::string& iconFile, const TSiteIconPixels& pixels, bool fresh);
    void ApplyToNode(TTreeNode& node, int image);

    TChannelTree& tree_;
    TGlobal& global_;
    TBackgroundJobs& jobs_;
    std::shared_ptr<TIconStateStore> state_;
    // The running pass's stop flag; other background jobs have their own.
    std::shared_ptr<std::atomic<bool>> iconStop_;
    std::map<std::string, int> images_; // icon file -> tree image, for this run
    // The channels of each icon file, by node reference, taken when the pass started.
    std::map<std::string, std::vector<std::uint64_t>> channelsOf_;
    bool fetching_ = false;
    // Results of a pass that was dropped are not shown; each pass gets its own number.
    int pass_ = 0;
};

} // namespace tw
