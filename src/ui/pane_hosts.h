// The narrow interfaces through which the window's panes reach the rest of the window, so
// that a pane depends on what it uses and not on the whole main window.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace tw {

class TChannelTree;
class TTreeNode;
class TUpdateEngine;
struct TSettingsChanges;

// The status bar as the panes use it.
class IStatusLine {
public:
    virtual ~IStatusLine() = default;
    // The first panel: the program's own messages ("Updating channel …").
    virtual void SetStatusText(const QString& text) = 0;
    // The same for texts that may come many times a second (an update's progress and
    // failures): painted with the window's next paint instead of at once, so that a burst of
    // texts costs one paint.
    virtual void SetStatusTextDeferred(const QString& text) = 0;
    virtual QString StatusText() const = 0;
    // The second panel: the browser's link and page texts.
    virtual void SetPageStatusText(const QString& text) = 0;
    // The page load progress at the end of the second panel; a value below 0 or from 100 on
    // hides it.
    virtual void ShowPageProgress(int percent) = 0;
};

// The channel tree side of the window as the news list and the reading pane use it.
class ITreeHost {
public:
    virtual ~ITreeHost() = default;
    virtual TChannelTree& Tree() = 0;
    // The node the tree's commands act on: the node last clicked, else the selected one.
    virtual TTreeNode* ContextNode() const = 0;
    // Selects the node and shows its news, once the current event has been handled.
    virtual void SelectAndShowNode(TTreeNode* node) = 0;
    // Shows the selected node's news again, once the current event has been handled.
    virtual void ShowSelectedNodeLater() = 0;
};

// What the subscribe and import wizard needs of the window beside the tree.
class ISubscribeHost : public ITreeHost {
public:
    virtual QWidget& Window() = 0;
    // The wizard writes to the store directly and holds the SQL worker back meanwhile.
    virtual TUpdateEngine& Engine() const = 0;
    // Channels were added: the program's default labels follow, and a tree that was empty
    // starts its first update.
    virtual void ChannelsAdded(bool treeWasEmpty) = 0;
    // Fetches channels the user just subscribed or imported, ahead of the timed updates.
    virtual void UpdateNewChannels(const std::vector<TTreeNode*>& channels) = 0;
    // When `folderId` is a sync account's node or one of its folders, subscribes there on the
    // account's service in the background and returns true; false for a local folder.
    virtual bool SubscribeIntoAccount(const std::string& url, const std::string& title,
                                      std::int64_t folderId) = 0;
};

// What the options dialog needs of the window: the one entry point that carries the stored
// settings to the parts.
class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;
    virtual void ApplySettings(const TSettingsChanges& changes) = 0;
};

} // namespace tw
