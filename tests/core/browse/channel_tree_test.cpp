// The plain tree model: order, node references, moves, notifications for views, the
// expanded-state image rule, and notifications raised on a worker thread.
#include "app/dispatcher.h"
#include "browse/channel_tree.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace tw {
namespace {

// Builds the payload for one node, handed to the tree as a unique_ptr; the kind defaults to Group,
// so most tests only give a title.
std::unique_ptr<TNodeInfo> Info(std::string title, TNodeKind kind = TNodeKind::Group) {
    auto info = std::make_unique<TNodeInfo>();
    info->Title = std::move(title);
    info->NodeKind = kind;
    return info;
}

// Adds a node whose caption is its title and whose image is the default image for its kind, so the
// tests can compare captions against plain titles.
TTreeNode* Add(TChannelTree& tree, TTreeNode* parent, const std::string& title,
               TNodeKind kind = TNodeKind::Group) {
    return tree.AddChild(parent, Info(title, kind), title, NodeKindImage(kind));
}

// Collects captions in the order Items() yields them, which the tests expect to be parent before
// children, depth first, as in First, A, A1, A2, A2x, B.
std::vector<std::string> Titles(const TChannelTree& tree) {
    std::vector<std::string> titles;
    for (TTreeNode* node : tree.Items())
        titles.push_back(node->Text());
    return titles;
}

// Records each observer callback as a short string so a test can compare the whole sequence at
// once, with a null parent written as "top". ImageChanged also records the calling thread so the
// worker-thread test can check where the notices arrive.
class RecordingObserver : public TTreeObserver {
public:
    // Fired before insertion with the parent and the index the new node will take, so no node is
    // passed yet.
    void NodeAboutToBeAdded(TTreeNode* parent, int index) override {
        events.push_back("adding " + Name(parent) + " " + std::to_string(index));
    }
    void NodeAdded(TTreeNode* node) override { events.push_back("added " + node->Text()); }
    void NodeAboutToBeRemoved(TTreeNode* node) override {
        events.push_back("removing " + node->Text());
    }
    // The after-removal notice carries the former parent and index, because the node itself is
    // already gone.
    void NodeRemoved(TTreeNode* parent, int index) override {
        events.push_back("removed " + Name(parent) + " " + std::to_string(index));
    }
    void NodeAboutToBeMoved(TTreeNode* node, TTreeNode* newParent, int newIndex) override {
        events.push_back("moving " + node->Text() + " to " + Name(newParent) + " " +
                         std::to_string(newIndex));
    }
    void NodeMoved(TTreeNode* node, TTreeNode* oldParent, int oldIndex) override {
        events.push_back("moved " + node->Text() + " from " + Name(oldParent) + " " +
                         std::to_string(oldIndex));
    }
    void CaptionChanged(TTreeNode* node) override { events.push_back("caption " + node->Text()); }
    void ImageChanged(TTreeNode* node) override {
        events.push_back("image " + node->Text() + " " + std::to_string(node->ImageIndex()));
        imageThreads.push_back(std::this_thread::get_id());
    }
    void SelectionChanged(TTreeNode* node) override { events.push_back("select " + Name(node)); }
    void TreeCleared() override { events.push_back("cleared"); }

    static std::string Name(TTreeNode* node) { return node ? node->Text() : "top"; }
    std::vector<std::string> events;
    std::vector<std::thread::id> imageThreads;
};

TEST(ChannelTree, KeepsFlatOrderAndUniqueReferences) {
    TChannelTree tree;
    TTreeNode* a = Add(tree, nullptr, "A");
    Add(tree, a, "A1");
    TTreeNode* a2 = Add(tree, a, "A2");
    Add(tree, a2, "A2x");
    TTreeNode* b = Add(tree, nullptr, "B");
    // Insert at index 0 on the top level puts First ahead of A, even though A was added earlier.
    tree.Insert(nullptr, 0, Info("First"), "First", 1);

    EXPECT_EQ(Titles(tree), (std::vector<std::string>{"First", "A", "A1", "A2", "A2x", "B"}));
    EXPECT_EQ(tree.NodeCount(), 6);
    // Index is the position among siblings and Level the depth below the top, so A2, as A's second
    // child, gives 1 and 1.
    EXPECT_EQ(a2->Index(), 1);
    EXPECT_EQ(a2->Level(), 1);
    EXPECT_NE(a->Ref(), b->Ref());
    // RefText is the text form of a node's reference and maps back to the same node, while a text
    // that names no node returns null.
    EXPECT_EQ(tree.FindByRefText(a2->RefText()), a2);
    EXPECT_EQ(tree.FindByRefText("12abc"), nullptr);

    // The number is kept before deleting, because a2 must not be used once its node is gone.
    const std::uint64_t goneRef = a2->Ref();
    tree.Select(a2);
    // Deleting the selected node clears the selection, and its subtree goes with it, so the count
    // falls from 6 to 4 (A2 and A2x).
    tree.Delete(a2);
    EXPECT_EQ(tree.FindByRef(goneRef), nullptr);
    EXPECT_EQ(tree.Selected(), nullptr);
    EXPECT_EQ(tree.NodeCount(), 4);
    EXPECT_EQ(Titles(tree), (std::vector<std::string>{"First", "A", "A1", "B"}));
}

TEST(ChannelTree, MovesBranchesButNeverBelowThemselves) {
    TChannelTree tree;
    TTreeNode* a = Add(tree, nullptr, "A");
    TTreeNode* a1 = Add(tree, a, "A1");
    TTreeNode* b = Add(tree, nullptr, "B");
    Add(tree, b, "B1");

    // A node cannot be moved under itself or under one of its descendants, and Move reports the
    // refusal by returning false.
    EXPECT_FALSE(tree.Move(a, a1, 0));
    EXPECT_FALSE(tree.Move(a, a, 0));
    // B carries its child B1 along and lands at index 0, ahead of A1.
    ASSERT_TRUE(tree.Move(b, a, 0));
    EXPECT_EQ(b->Parent(), a);
    EXPECT_EQ(Titles(tree), (std::vector<std::string>{"A", "B", "B1", "A1"}));
    // Within one list the target index counts positions after the move.
    ASSERT_TRUE(tree.Move(b, a, 5));
    // Index 5 exceeds A's child list, yet the move succeeds and B ends up last, after A1.
    EXPECT_EQ(Titles(tree), (std::vector<std::string>{"A", "A1", "B", "B1"}));
}

// Adds, removals and moves each raise a before and after pair of notices, while setting an
// unchanged caption or image raises nothing.
TEST(ChannelTree, TellsObserversAboutEveryChange) {
    TChannelTree tree;
    RecordingObserver observer;
    tree.AddObserver(&observer);
    TTreeNode* a = Add(tree, nullptr, "A");
    TTreeNode* b = Add(tree, nullptr, "B");
    TTreeNode* c = Add(tree, a, "C");
    c->SetText("C(1)");
    c->SetText("C(1)"); // unchanged: no notification
    c->SetImage(9);
    // The repeated SetImage with the same value is silent too, so only one image notice appears.
    c->SetImage(9);
    tree.Select(c);
    tree.Move(c, b, 0);
    // C already sits under B at this point, so deleting A raises only A's own pair of notices.
    tree.Delete(a);
    // C was selected, so removing it also raises a selection notice with null, printed as "top".
    tree.Delete(c);
    // Clear raises a single "cleared" and no per-node removal notices for B, which is still in the
    // tree.
    tree.Clear();

    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"adding top 0", "added A", "adding top 1", "added B",
                                        "adding A 0", "added C", "caption C(1)", "image C(1) 9",
                                        "select C(1)", "moving C(1) to B 0", "moved C(1) from A 0",
                                        "removing A", "removed top 0", "removing C(1)",
                                        "removed B 0", "select top", "cleared"}));
    // Unregistered before the observer goes out of scope, so the tree keeps no pointer to it.
    tree.RemoveObserver(&observer);
}

// Collapsing a group with new items switches both its image and its selected image to
// kNewItemsImage. Expanding restores the kind's image, and collapsing with NewCount 0 keeps it.
TEST(ChannelTree, ExpandingAndCollapsingFollowNewItems) {
    TChannelTree tree;
    TTreeNode* group = Add(tree, nullptr, "G", TNodeKind::OutlineGroup);
    Add(tree, group, "channel", TNodeKind::Channel);
    group->SetExpanded(true);
    // The count is set while expanded and takes effect at the next collapse.
    group->Data()->NewCount = 2;
    group->SetExpanded(false);
    EXPECT_EQ(group->ImageIndex(), kNewItemsImage);
    EXPECT_EQ(group->SelectedIndex(), kNewItemsImage);
    group->SetExpanded(true);
    EXPECT_EQ(group->ImageIndex(), NodeKindImage(TNodeKind::OutlineGroup));
    group->Data()->NewCount = 0;
    group->SetExpanded(false);
    EXPECT_EQ(group->ImageIndex(), NodeKindImage(TNodeKind::OutlineGroup));
}

// With a dispatcher set, an image change made on another thread does not call observers directly.
// The notice waits until the dispatcher's pending work runs on the test thread.
TEST(ChannelTree, ImageChangesFromWorkersReachObserversOnTheUiThread) {
    LoopDispatcher dispatcher;
    TChannelTree tree;
    tree.SetDispatcher(&dispatcher);
    RecordingObserver observer;
    tree.AddObserver(&observer);
    TTreeNode* kept = Add(tree, nullptr, "kept");
    TTreeNode* gone = Add(tree, nullptr, "gone");
    std::thread worker([&] {
        kept->SetImage(9);
        gone->SetImage(9);
    });
    worker.join();
    // The worker has finished, yet no notice has been delivered.
    EXPECT_TRUE(observer.imageThreads.empty());
    tree.Delete(gone); // a notice for a node that went in between is dropped
    // Running the queue delivers only the notice for kept, on this thread.
    dispatcher.processPending();
    ASSERT_EQ(observer.imageThreads.size(), 1u);
    EXPECT_EQ(observer.imageThreads[0], std::this_thread::get_id());
    EXPECT_EQ(observer.events.back(), "image kept 9");
    tree.RemoveObserver(&observer);
}

// SetCounts stores total and read counts and rebuilds the caption by kind. Channel 7 total, 2 read
// shows 5 unread of 7 as "Feed(5/7)", group and label show one number, and a favorite root shows
// only its title.
TEST(ChannelTree, SetCountsNotifiesOnceWithTheCaptionOfItsKind) {
    TChannelTree tree;
    TTreeNode* folder = Add(tree, nullptr, "Folder", TNodeKind::Group);
    TTreeNode* channel = Add(tree, folder, "Feed", TNodeKind::Channel);
    TTreeNode* label = Add(tree, nullptr, "Red", TNodeKind::Label);
    TTreeNode* root = Add(tree, nullptr, "Favorites", TNodeKind::FavoriteRoot);
    RecordingObserver observer;
    tree.AddObserver(&observer);

    tree.SetCounts(channel, 7, 2);
    tree.SetCounts(folder, 5, 0);
    tree.SetCounts(label, 3, 3);
    tree.SetCounts(root, 4, 1);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"caption Feed(5/7)", "caption Folder(5)",
                                                         "caption Red(3)", "caption Favorites"}));
    EXPECT_EQ(channel->Data()->Total, 7);
    EXPECT_EQ(channel->Data()->ReadCount, 2);

    observer.events.clear();
    // Same values as before, so no notice is raised.
    tree.SetCounts(channel, 7, 2); // nothing changed: nothing heard
    tree.SetCounts(root, 4, 2);    // a count the caption does not show is still heard
    // AddCounts adds 1 to the total and 1 to read, so unread stays 5 while the total goes from 7
    // to 8.
    tree.AddCounts(channel, 1, 1);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"caption Favorites", "caption Feed(5/8)"}));

    // A title change shows once the caption is rebuilt.
    channel->Data()->Title = "Renamed";
    tree.RefreshCaption(channel);
    EXPECT_EQ(channel->Text(), "Renamed(5/8)");
    tree.RemoveObserver(&observer);
}

// AddToAncestorTotals adds a delta to the caption number of counted ancestors. WebSearch and Group
// both count, so 3 from the channel reaches Mid and Top.
TEST(ChannelTree, TotalsClimbOnlyForCountedKinds) {
    TChannelTree tree;
    TTreeNode* top = Add(tree, nullptr, "Top", TNodeKind::Group);
    TTreeNode* mid = Add(tree, top, "Mid", TNodeKind::WebSearch);
    TTreeNode* channel = Add(tree, mid, "Feed", TNodeKind::Channel);
    TTreeNode* labels = Add(tree, top, "Labels", TNodeKind::LabelGroup);
    tree.AddToAncestorTotals(channel, 3, false);
    EXPECT_EQ(mid->Text(), "Mid(3)");
    EXPECT_EQ(top->Text(), "Top(3)");
    tree.AddToAncestorTotals(channel, 0, false); // no change: captions stay
    tree.AddToAncestorTotals(labels, 2, false);  // not a counted kind
    EXPECT_EQ(top->Text(), "Top(3)");
    // The same call from labels with true does reach Top, raising it from 3 to 5.
    tree.AddToAncestorTotals(labels, 2, true);
    EXPECT_EQ(top->Text(), "Top(5)");
    // A negative delta subtracts, taking Top from 5 down to 0.
    tree.AddToAncestorTotals(channel, -5, false);
    EXPECT_EQ(top->Text(), "Top(0)");
}

// Each kind maps to a stored name and a default image. Several kinds share "rss", and kinds with
// different names can share an image.
TEST(NodeKinds, NamesAndImages) {
    struct Case {
        TNodeKind kind;
        std::string_view name;
        int image;
    };
    const Case cases[] = {
        {TNodeKind::Group, "path", 1},          {TNodeKind::OutlineGroup, "DOPML", 3},
        {TNodeKind::WebSearch, "websearch", 5}, {TNodeKind::WatchGroup, "watchnode", 4},
        {TNodeKind::LabelGroup, "rss", 6},      {TNodeKind::Label, "rss", 6},
        {TNodeKind::FavoriteRoot, "rss", 7},    {TNodeKind::FavoriteFolder, "rss", 1},
        {TNodeKind::Favorite, "rss", 8},        {TNodeKind::Channel, "rss", 8},
        {TNodeKind::Watch, "watch", 8},         {NodeKindFromStored(11), "rss", 1}};
    for (const Case& c : cases) {
        // The stored number is streamed as failure context so that a failing row can be
        // identified.
        EXPECT_EQ(NodeKindName(c.kind), c.name) << StoredNumber(c.kind);
        EXPECT_EQ(NodeKindImage(c.kind), c.image) << StoredNumber(c.kind);
    }
    // Name lookup ignores case, as "RSS" and "dopml" show, and a name matching no kind, including
    // the empty one, returns the given fallback.
    EXPECT_EQ(NodeKindFromName("RSS", TNodeKind::FavoriteFolder), TNodeKind::Channel);
    EXPECT_EQ(NodeKindFromName("dopml", TNodeKind::FavoriteFolder), TNodeKind::OutlineGroup);
    EXPECT_EQ(NodeKindFromName("Watch", TNodeKind::FavoriteFolder), TNodeKind::Watch);
    EXPECT_EQ(NodeKindFromName("WatchNode", TNodeKind::FavoriteFolder), TNodeKind::WatchGroup);
    EXPECT_EQ(NodeKindFromName("WebSearch", TNodeKind::FavoriteFolder), TNodeKind::WebSearch);
    EXPECT_EQ(NodeKindFromName("Path", TNodeKind::FavoriteFolder), TNodeKind::Group);
    EXPECT_EQ(NodeKindFromName("folder", TNodeKind::FavoriteFolder), TNodeKind::FavoriteFolder);
    EXPECT_EQ(NodeKindFromName("", TNodeKind::FavoriteFolder), TNodeKind::FavoriteFolder);
}

} // namespace
} // namespace tw
