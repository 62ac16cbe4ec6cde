// Site icons in the channel tree: the background pass, decoding and applying.
#include "site_icons_view.h"

#include "app/global.h"
#include "background_jobs.h"
#include "browse/channel_tree.h"
#include "platform/paths.h"
#include "sharing/site_icons.h"
#include "tree_images.h"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QMetaObject>
#include <QPixmap>
#include <mutex>

namespace tw {

namespace {

// The tree's normal icon size in pixels; the large size is twice this, so 32.
constexpr int kIconSize = 16;

// An image that already has the exact size is returned unchanged. Any other size is scaled to fit
// a square of that size with its aspect ratio kept, so 48×24 asked for 32 gives 32×16.
QImage ScaledTo(const QImage& image, int size) {
    if (image.width() == size && image.height() == size)
        return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

TSiteIconPixels DecodeSiteIcon(const QByteArray& bytes) {
    TSiteIconPixels pixels;
    // QBuffer needs a non-const QByteArray, so the bytes are copied first.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is taken from the content, not from a file name, because the bytes come without
    // one.
    reader.setDecideFormatFromContent(true);
    // A vector image is rendered directly at the large size, so that both sizes are scaled down
    // from 32 pixels rather than up from a default size.
    if (reader.format() == "svg" || reader.format() == "svgz")
        reader.setScaledSize(QSize(2 * kIconSize, 2 * kIconSize));
    // An icon file may hold several sizes: the smallest one not below each wanted size wins.
    std::vector<QImage> images;
    // At most 16 frames are read. A reader that reports 0 images (a count it does not know) still
    // reads one, since the count is raised to at least 1.
    const int count = std::max(1, std::min(reader.imageCount(), 16));
    for (int i = 0; i < count; ++i) {
        // The first image needs no jump; a failed jump to a later frame stops reading, and what
        // was read so far is kept.
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (!image.isNull())
            images.push_back(std::move(image));
    }
    // Bytes with no readable image give null pixels, and the caller skips them.
    if (images.empty())
        return pixels;
    // Picks the smallest image whose longer side reaches the wanted size. Example: frames of 16,
    // 32 and 48 give 16 for the normal size and 32 for the large size, with no scaling.
    auto best = [&](int size) {
        const QImage* chosen = nullptr;
        for (const QImage& image : images) {
            const int side = std::max(image.width(), image.height());
            const int chosenSide = chosen ? std::max(chosen->width(), chosen->height())
                                          : std::numeric_limits<int>::max();
            if (side >= size && (!chosen || side < chosenSide || chosenSide < size))
                chosen = &image;
        }
        // When no frame is large enough, the widest one is taken and scaled up. Example: frames of
        // 8 and 12 give 12, which is scaled to 16 and to 32.
        if (!chosen) {
            for (const QImage& image : images)
                if (!chosen || image.width() > chosen->width())
                    chosen = &image;
        }
        // Converted to premultiplied ARGB before scaling, the format used for both sizes.
        return ScaledTo(chosen->convertToFormat(QImage::Format_ARGB32_Premultiplied), size);
    };
    pixels.normal = best(kIconSize);
    pixels.large = best(2 * kIconSize);
    return pixels;
}

TSiteIconsView::TSiteIconsView(TChannelTree& tree, TGlobal& global, TBackgroundJobs& jobs,
                               QObject* parent)
    : QObject(parent), tree_(tree), global_(global), jobs_(jobs) {}

TSiteIconsView::~TSiteIconsView() = default;

int TSiteIconsView::ImageOf(const std::string& iconFile) const {
    const auto found = images_.find(iconFile);
    return found == images_.end() ? -1 : found->second;
}

void TSiteIconsView::ApplySiteIconsSetting() {
    if (global_.UseFavicons)
        StartIconFetch();
    else
        DropSiteIcons();
}

void TSiteIconsView::StartIconFetch() {
    // Runs only while site icons are wanted, the tree has nodes and no pass is running. A second
    // call during a pass does nothing; use DropSiteIcons first to restart.
    if (!global_.UseFavicons || tree_.Empty() || fetching_)
        return;
    std::vector<std::string> links;
    // The map of icon files to channels is rebuilt for each pass from the tree as it stands now.
    // Channels whose site gives no icon file name are still fetched but are not mapped.
    channelsOf_.clear();
    tree_.ForEach([&](TTreeNode& node) {
        const TNodeInfo* info = node.Data();
        if (!info || !info->IsChannel)
            return;
        links.push_back(info->Link);
        const std::string file = IconFileName(SiteHost(info->Link));
        if (!file.empty())
            channelsOf_[file].push_back(node.Ref());
    });
    // The state store is created once and reused by later passes. The job holds its own shared
    // pointer, so the store lives as long as a running pass needs it.
    if (!state_)
        state_ = std::make_shared<TIconStateStore>(IconStateFileName(global_.HomeFolder));
    TSiteIconOptions options;
    options.faviconFolder = global_.HomeFolder + "Favicons/";
    options.state = state_.get();
    std::vector<TIconTarget> targets = IconTargets(links);
    fetching_ = true;
    // Each pass gets a new number. Results and completion checks compare it with pass_, so results
    // of a pass that DropSiteIcons or a newer pass has superseded are dropped.
    const int pass = ++pass_;
    auto state = state_;
    iconStop_ = jobs_.Start(
        [this, pass, state, options, targets = std::move(targets)](const TStopFlag& stop) {
            // The job's own stop flag is copied into the options, so that the core's pass can be
            // stopped through iconStop_.
            TSiteIconOptions running = options;
            running.stop = stop;
            ForceDirectories(running.faviconFolder);
            RunSiteIconJob(
                targets, running, [&](const TIconTarget& target, const TIconResult& result) {
                    // Targets that produced no file, whose file can't be read, or whose bytes
                    // decode to nothing are skipped without a message.
                    if (result.file.empty())
                        return;
                    const auto bytes = ReadWholeFile(result.file);
                    if (!bytes)
                        return;
                    // Decoded here, off the UI thread; only the finished pixels cross over.
                    TSiteIconPixels pixels = DecodeSiteIcon(QByteArray::fromStdString(*bytes));
                    if (pixels.IsNull())
                        return;
                    // Only a newly fetched icon may replace one that is already shown; an icon
                    // taken from the cache only fills a missing one.
                    const bool fresh = result.outcome == TIconOutcome::Fetched;
                    // The pixels are sent to the UI thread through the event queue, since the tree
                    // and its images may only be changed there.
                    QMetaObject::invokeMethod(
                        this,
                        [this, pass, file = target.iconFile, pixels, fresh] {
                            if (pass == pass_)
                                ShowIcon(file, pixels, fresh);
                        },
                        Qt::QueuedConnection);
                });
        },
        [this, pass](bool) {
            // Only the current pass clears the fetching flag, so that a stopped pass that ends
            // late cannot mark a newer pass as finished. onPassFinished is called for every pass
            // that ends.
            if (pass == pass_)
                fetching_ = false;
            if (onPassFinished)
                onPassFinished();
        });
}

void TSiteIconsView::ShowIcon(const std::string& iconFile, const TSiteIconPixels& pixels,
                              bool fresh) {
    // The setting may have been turned off while the result was queued; an icon arriving then is
    // not shown.
    if (!global_.UseFavicons)
        return;
    // Both sizes go into one icon, so the view can choose the pixmap that matches its icon size.
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(pixels.normal));
    icon.addPixmap(QPixmap::fromImage(pixels.large));
    int image = ImageOf(iconFile);
    // An icon file seen for the first time gets a new tree image. The channels it is applied to
    // repaint with it, so no repaint call is needed here.
    if (image < 0) {
        image = AddSiteImage(icon);
        images_[iconFile] = image;
    } else if (fresh) {
        ReplaceSiteImage(image, icon);
        if (onIconsChanged)
            onIconsChanged();
    }
    const auto channels = channelsOf_.find(iconFile);
    if (channels == channelsOf_.end())
        return;
    for (const std::uint64_t ref : channels->second) {
        // A channel deleted, or given another address, since the pass began is left alone.
        TTreeNode* node = tree_.FindByRef(ref);
        if (node && node->Data() && node->Data()->IsChannel &&
            IconFileName(SiteHost(node->Data()->Link)) == iconFile)
            ApplyToNode(*node, image);
    }
}

void TSiteIconsView::ApplyToNode(TTreeNode& node, int image) {
    TNodeInfo& info = *node.Data();
    // IconIndex and the shown image are read and changed together under the new-items lock, so
    // that the new-items marker cannot come or go in between.
    std::lock_guard guard(NewItemLock());
    const int shown = node.ImageIndex();
    if (shown == kNewItemsImage) {
        // The new-items marker stays; the icon comes when it goes.
        info.IconIndex = image;
    } else if (shown == kChannelImage || shown >= kTreeImageCount) {
        node.SetImage(image);
        info.IconIndex = -1;
    }
}

void TSiteIconsView::DropSiteIcons() {
    // Raising the pass number makes results still queued from the running pass fail their check,
    // and fetching_ is cleared at once so that a new pass may start.
    ++pass_;
    fetching_ = false;
    if (iconStop_)
        iconStop_->store(true);
    tree_.ForEach([&](TTreeNode& node) {
        TNodeInfo* info = node.Data();
        if (!info || !info->IsChannel)
            return;
        std::lock_guard guard(NewItemLock());
        // A channel showing the new-items marker keeps it, with the plain channel image waiting in
        // IconIndex for when the marker goes. Every other channel gets the plain image now.
        if (node.ImageIndex() == kNewItemsImage) {
            info->IconIndex = kChannelImage;
        } else {
            node.SetImage(kChannelImage);
            info->IconIndex = -1;
        }
    });
    // The file-to-image map and the site images are dropped together, so that image numbers from
    // this run are not reused by a later one.
    images_.clear();
    ClearSiteImages();
    if (onIconsChanged)
        onIconsChanged();
}

} // namespace tw
