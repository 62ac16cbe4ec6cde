// Reading OPML as this reader and others write it, and writing it back.
#include "exchange/opml.h"
#include "exchange/subscribe_check.h"
#include "exchange_test_support.h"
#include "platform/paths.h"
#include "test_http_server.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

namespace tw {
namespace {

using ::testing::HasSubstr;
using testing::OpmlFixture;
using testing::Outline;

// Fixture for the OPML tests, with no members of its own; the tests use the inherited Folder() as
// a path prefix for files they write and read back.
class Opml : public testing::ExchangeFolderTest {};

TEST_F(Opml, ReadsOtherReadersFiles) {
    // Each case pairs a fixture file with the text Outline() must give for it. Each line is
    // indented two spaces per level and gives a kind number, the title, the address in angle
    // brackets, and ttl/max for channels. A "c" after the kind marks a channel; "14 Capital" has
    // kind 14 without it. Channels whose file gives no interval or limit get ttl=120 max=500, as
    // every case but "Timed" shows.
    struct Case {
        const char* file;
        const char* outline;
    } cases[] = {
        // A web reader's OPML 2.0 export: folders without a type, text and title.
        {"nested_2_0.opml",
         "0 Tech\n"
         "  14c Example News <https://news.example.com/rss> ttl=120 max=500\n"
         "  14c Atom Blog <https://blog.example.org/atom.xml> ttl=120 max=500\n"
         "  0 Hardware\n"
         "    14c Chips & Boards <https://chips.example.com/feed?x=1&y=2> ttl=120 max=500\n"
         "0 Science\n"
         "  14c Web feed <https://science.example.edu/feed> ttl=120 max=500\n"
         "14c Loose Feed <https://loose.example.com/index.xml> ttl=120 max=500\n"},
        // An OPML 1.0 file with a byte-order mark, "xmlurl", titles without text, character
        // references, and a blog-roll link (a plain folder by its unknown kind word).
        {"flat_1_0_bom.opml",
         "14c Planet Example <http://planet.example.org/rss20.xml> ttl=120 max=500\n"
         "14c Caf\xC3\xA9 & Cr\xC3\xA8me <http://cafe.example.com/feed> ttl=120 max=500\n"
         "0 A blog roll entry\n"},
        {"five_levels.opml",
         "0 Level 1\n"
         "  0 Level 2\n"
         "    0 Level 3\n"
         "      0 Level 4\n"
         "        0 Level 5\n"
         "          14c Deep Feed <http://deep.example.com/feed> ttl=120 max=500\n"
         "  14c Shallow Feed <http://shallow.example.com/feed> ttl=120 max=500\n"},
        // Kind words, a capital "RSS" (kind 14, not a channel), an untyped outline with an
        // address (an outline folder), a missing title, and a channel's own TTL and limit.
        {"kinds.opml", "14 Capital <http://capital.example.com/feed>\n"
                       "1 Untyped with address <http://untyped.example.com/list.opml>\n"
                       "1 Outline list <http://lists.example.com/more.opml>\n"
                       "2 Search <http://search.example.com/?q=>\n"
                       "3 Watches\n"
                       "  15 A watch <1=1>\n"
                       "14c Blank <http://untitled.example.com/feed> ttl=120 max=500\n"
                       "14c Timed <http://timed.example.com/feed> ttl=1440 max=300\n"},
    };
    // Each case reads into a fresh tree. A false third argument makes the second argument a path;
    // other tests pass true with the document text itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TChannelTree tree;
        EXPECT_TRUE(ReadOpml(tree, OpmlFixture(c.file), false));
        EXPECT_EQ(Outline(tree), c.outline);
    }
    // This read checks fields Outline() does not print. The top-level order is Capital, Untyped,
    // Outline list, Search, Watches, Blank, Timed, so TopItem(6) is "Timed" and TopItem(1) is the
    // untyped outline with an address, which must get the outline-folder image.
    TChannelTree tree;
    ReadOpml(tree, OpmlFixture("kinds.opml"), false);
    EXPECT_EQ(tree.TopItem(6)->Data()->Description, "Daily");
    EXPECT_EQ(tree.TopItem(1)->ImageIndex(), NodeKindImage(TNodeKind::OutlineGroup));
}

// The tree is filled first so the test can show that a failed read empties it, instead of keeping
// the old outline or a partial new one.
TEST_F(Opml, MalformedDocumentNamesLineAndReasonAndLeavesTreeEmpty) {
    TChannelTree tree;
    ReadOpml(tree, OpmlFixture("nested_2_0.opml"), false);
    try {
        ReadOpml(tree, OpmlFixture("malformed.opml"), false);
        FAIL() << "no error";
    } catch (const TOpmlError& error) {
        EXPECT_THAT(error.what(), HasSubstr("malformed.opml: line 7"));
        EXPECT_THAT(error.what(), HasSubstr("mismatch"));
    }
    EXPECT_TRUE(tree.Empty());

    // Both a path that does not exist and document text with an unclosed outline throw, rather
    // than returning false.
    EXPECT_THROW(ReadOpml(tree, Folder() + "missing.opml", false), TOpmlError);
    EXPECT_THROW(ReadOpml(tree, "<opml><body><outline text='x'></body>", true), TOpmlError);
}

// `levels` outlines, each inside the one before, one per line from line 2; the innermost is
// a channel.
std::string NestedOutlines(size_t levels) {
    // The header takes the document's first line, so with levels = 3, L1 is on the second line, L2
    // on the third and Deep on the fourth.
    std::string text = "<opml version=\"1.0\"><body>\n";
    // Only a size estimate. Opening lines grow with the level number, and all closing tags share
    // one line.
    text.reserve(levels * 40);
    // There are levels - 1 folder outlines, so with the channel the nesting depth equals levels.
    for (size_t level = 1; level < levels; ++level)
        text += "<outline text=\"L" + std::to_string(level) + "\">\n";
    text += "<outline text=\"Deep\" type=\"rss\" xmlUrl=\"http://deep.example.com/\"/>\n";
    for (size_t level = 1; level < levels; ++level)
        text += "</outline>";
    return text + "</body></opml>\n";
}

// Reading must not go one stack frame deeper per level: 600,000 levels once ended the
// program. Documents up to the limit read; deeper ones are refused whole.
TEST_F(Opml, DeeplyNestedDocumentIsRefusedWholeWithoutCrashing) {
    // The cases are exactly at the limit, one past it, and far past it, to show that refusal does
    // not depend on how deep the document goes.
    struct Case {
        size_t levels;
        bool accepted;
    } cases[] = {{kMaxOutlineDepth, true}, {kMaxOutlineDepth + 1, false}, {600000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        TChannelTree tree;
        // The tree is filled first. An accepted read must replace its content, so Count() is 1; a
        // refused read must leave it empty.
        ReadOpml(tree, OpmlFixture("nested_2_0.opml"), false);
        const std::string path = Folder() + "deep.opml";
        WriteFileAtomically(path, NestedOutlines(c.levels));
        if (c.accepted) {
            ASSERT_TRUE(ReadOpml(tree, path, false));
            const TTreeNode* node = tree.TopItem(0);
            // Depth starts at 1 for the top item and follows the first child down to a leaf. With
            // levels = 3, that walk passes L1 and L2 and ends on Deep with depth 3.
            size_t depth = 1;
            for (; node->Count() > 0; node = node->Item(0))
                ++depth;
            EXPECT_EQ(depth, c.levels);
            EXPECT_EQ(node->Data()->Link, "http://deep.example.com/");
            EXPECT_EQ(tree.Count(), 1);
            continue;
        }
        try {
            ReadOpml(tree, path, false);
            FAIL() << "no error";
        } catch (const TOpmlError& error) {
            // The first outline past the limit is on line limit + 2.
            EXPECT_THAT(error.what(),
                        HasSubstr("deep.opml: line " + std::to_string(kMaxOutlineDepth + 2) + ":"));
            EXPECT_THAT(error.what(), HasSubstr("nested more than 256 levels"));
        }
        EXPECT_TRUE(tree.Empty());
    }
    // The subscribe check looks at the same document without reading it into a tree.
    const TAddressCheck check = CheckSubscribeAddress(Folder() + "deep.opml");
    EXPECT_EQ(check.Kind, "OPML");
}

// Siblings after a deep branch go back under the right parents.
TEST_F(Opml, ReadsSiblingsAfterADeepBranchUnderTheirParents) {
    // A comment and loose text between outlines must be skipped. After C closes B, D goes back
    // under A, and E goes back to the top level.
    TChannelTree tree;
    ASSERT_TRUE(ReadOpml(tree,
                         "<opml><body><outline text='A'><outline text='B'><outline text='C'/>"
                         "<!-- note --></outline>text<outline text='D'/></outline>"
                         "<outline text='E'/></body></opml>",
                         true));
    EXPECT_EQ(Outline(tree), "0 A\n  0 B\n    0 C\n  0 D\n0 E\n");
}

TEST_F(Opml, BadNumberEndsReadingAtItsOutline) {
    TChannelTree tree;
    try {
        // Unlike a malformed document, a bad number throws only once its outline is reached. The
        // outlines read before it stay in the tree: "First" is kept with its ttl of 60.
        ReadOpml(tree, OpmlFixture("bad_ttl.opml"), false);
        FAIL() << "no error";
    } catch (const TOpmlError& error) {
        EXPECT_THAT(error.what(), HasSubstr("line 6"));
        EXPECT_THAT(error.what(), HasSubstr("an hour"));
    }
    EXPECT_EQ(Outline(tree), "14c First <http://first.example.com/feed> ttl=60 max=500\n");
}

TEST_F(Opml, DocumentWithoutBodyGivesAnEmptyTree) {
    TChannelTree tree;
    // A document with no body element returns false and leaves the tree empty.
    EXPECT_FALSE(ReadOpml(tree, "<rss><channel><title>x</title></channel></rss>", true));
    EXPECT_TRUE(tree.Empty());
    // Any element below the first body counts, whatever its name.
    EXPECT_TRUE(ReadOpml(tree, "\xEF\xBB\xBF<x><body><item text='A'/></body></x>", true));
    EXPECT_EQ(Outline(tree), "0 A\n");
}

TEST_F(Opml, EntitiesOfADocumentTypeAreNeverExpanded) {
    // The external entity below points at this file. If entities were expanded, its content would
    // appear in the title.
    WriteFileAtomically(Folder() + "secret.txt", "secret");
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n"
                             "<!ENTITY inner \"expanded\">\n"
                             "<!ENTITY outer SYSTEM \"file://" +
                             Folder() +
                             "secret.txt\">\n]>\n"
                             "<opml><body><outline text=\"a &inner; b &outer; c\" type=\"rss\" "
                             "xmlUrl=\"http://x.example.com/\"/></body></opml>";
    TChannelTree tree;
    ASSERT_TRUE(ReadOpml(tree, text, true));
    const std::string title = tree.TopItem(0)->Data()->Title;
    EXPECT_THAT(title, ::testing::Not(HasSubstr("expanded")));
    EXPECT_THAT(title, ::testing::Not(HasSubstr("secret")));
}

TEST_F(Opml, ReadsFromAnAddress) {
    test::TestHttpServer server;
    server.ServeFile("/subs.opml", OpmlFixture("nested_2_0.opml"));
    TChannelTree tree;
    ASSERT_TRUE(ReadOpml(tree, server.Url("/subs.opml"), false));
    // The count of 8 is every node of nested_2_0.opml: two top folders, one subfolder, four
    // channels under them and one loose channel. A missing address on the same server throws.
    EXPECT_EQ(tree.NodeCount(), 8);
    EXPECT_THROW(ReadOpml(tree, server.Url("/missing.opml"), false), TOpmlError);
}

// A tree as the main window holds it: a group with channels, a watch folder and a label.
void BuildTree(TChannelTree& tree) {
    // Every node gets an interval of 1440, a limit of 300, auto-update and a Description. The
    // description must never reach the file. The title is copied because it is used both for the
    // node data and for the node text.
    auto add = [&](TTreeNode* parent, TNodeKind kind, std::string title, std::string link) {
        auto info = std::make_unique<TNodeInfo>();
        info->NodeKind = kind;
        info->IsChannel = kind == TNodeKind::Channel;
        info->Title = title;
        info->Link = std::move(link);
        info->Interval = 1440;
        info->MaxNews = 300;
        info->AutoUpdate = true;
        info->Description = "not written";
        return tree.AddChild(parent, std::move(info), title, NodeKindImage(kind));
    };
    // The titles contain &, quotes and <, so the writer's escaping is exercised in both the head
    // and the attributes.
    TTreeNode* group = add(nullptr, TNodeKind::Group, "News & \"Views\"", "");
    add(group, TNodeKind::Channel, "Daily <Feed>", "http://daily.example.com/rss?a=1&b=2");
    TTreeNode* watches = add(group, TNodeKind::WatchGroup, "Watches", "");
    add(watches, TNodeKind::Watch, "A watch", "title like '%x%'");
    add(group, TNodeKind::OutlineGroup, "Lists", "http://lists.example.com/a.opml");
    add(nullptr, TNodeKind::LabelGroup, "Labels", "");
    add(nullptr, TNodeKind::WebSearch, "Search", "");
}

TEST_F(Opml, WritesChannelsAndFoldersButNotWatchesOrLabels) {
    TChannelTree tree;
    BuildTree(tree);
    const std::string file = Folder() + "R&D list.opml";
    // A nullptr branch writes the whole tree.
    WriteOpml(tree, nullptr, file);
    const std::string text = ReadWholeFile(file).value();
    // The XML declaration must be the first line on its own.
    EXPECT_EQ(text.substr(0, text.find('\n')), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_THAT(text, HasSubstr("<opml version=\"1.1\">"));
    // The head title is the file name without folder or extension, escaped: "R&D list" becomes
    // "R&amp;D list".
    EXPECT_THAT(text, HasSubstr("<title>R&amp;D list</title>"));
    // In attributes, '<', '&' and '"' are escaped but '>' is not. The title is written as both
    // title and text, and the interval is written as TTL.
    EXPECT_THAT(text, HasSubstr("<outline title=\"Daily &lt;Feed>\" text=\"Daily &lt;Feed>\" "
                                "type=\"rss\" xmlUrl=\"http://daily.example.com/rss?a=1&amp;b=2\" "
                                "autoupdate=\"true\" maxnews=\"300\" TTL=\"1440\" />"));
    EXPECT_THAT(text, HasSubstr("<outline title=\"News &amp; &quot;Views&quot;\" text=\"News "
                                "&amp; &quot;Views&quot;\" type=\"path\">"));
    EXPECT_THAT(text, HasSubstr("<outline title=\"Search\" text=\"Search\" type=\"websearch\" />"));
    // "atch" matches both the watch folder's title and the watch's, so neither kind of node may be
    // written.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("atch")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Labels")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("not written")));

    pugi::xml_document document;
    // Parsing with pugixml shows the output is well-formed and that its head title decodes back to
    // the plain name.
    ASSERT_TRUE(document.load_string(text.c_str()));
    EXPECT_STREQ(document.child("opml").child("head").child_value("title"), "R&D list");

    // Read back: the same groups and channels with their interval and limit.
    TChannelTree back;
    ASSERT_TRUE(ReadOpml(back, file, false));
    // The label group and the watch folder are absent. The outline folder comes back as kind 1
    // with its address, the search as kind 2, and the channel keeps ttl=1440 max=300 from its
    // attributes.
    EXPECT_EQ(Outline(back), "0 News & \"Views\"\n"
                             "  14c Daily <Feed> <http://daily.example.com/rss?a=1&b=2> "
                             "ttl=1440 max=300\n"
                             "  1 Lists <http://lists.example.com/a.opml>\n"
                             "2 Search\n");
}

TEST_F(Opml, WritesOneBranch) {
    TChannelTree tree;
    BuildTree(tree);
    const std::string file = Folder() + "branch.xml";
    // TopItem(0)->Item(0) is the "Daily <Feed>" channel, so the file holds that channel alone. Its
    // head title comes from the name "branch.xml".
    WriteOpml(tree, tree.TopItem(0)->Item(0), file);
    TChannelTree back;
    ASSERT_TRUE(ReadOpml(back, file, false));
    EXPECT_EQ(Outline(back),
              "14c Daily <Feed> <http://daily.example.com/rss?a=1&b=2> ttl=1440 max=300\n");
    EXPECT_THAT(ReadWholeFile(file).value(), HasSubstr("<title>branch</title>"));
}

} // namespace
} // namespace tw
