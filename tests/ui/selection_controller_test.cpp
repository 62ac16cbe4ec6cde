// Drives the selection controller of the reader window offscreen: a right click opens the
// menu of the node's kind (the tree's, the favorites', none for a label) and every press
// makes the node the one the tree's commands act on; a selection that is gone empties the
// list.
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "browse/node_info.h"
#include "channel_tree_commands.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "selection_controller.h"
#include "store/data_module.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <memory>
#include <string>

using namespace tw;

class SelectionControllerTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;

    // Folder "News" with channel "Alpha" and its two items; the favorites root is shown.
    TMainForm& OpenForm() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        global.Favorites = 2; // web and feed favorites
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        TliteDB& db = dm_->DB();
        db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                   "values(101,0,'News','',0,0)");
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                   "interval,maxnews) values(1,101,'Alpha','http://127.0.0.1:9/a',14,0,1,60,200)");
        db.SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,pubtime) values"
                   "(1,1,'N','N','one','http://127.0.0.1:9/1',46000.5),"
                   "(2,1,'N','N','two','http://127.0.0.1:9/2',46001.5)");
        form_ = std::make_unique<TMainForm>(*dm_, global, false);
        return *form_;
    }
    TTreeNode* NodeOfKind(TNodeKind kind) {
        TTreeNode* found = nullptr;
        form_->Tree().ForEach([&](TTreeNode& node) {
            if (!found && node.Data() && node.Data()->NodeKind == kind)
                found = &node;
        });
        return found;
    }
    // The object name of the menu a right click on `node` opens ("" for none); the menu is
    // closed again.
    QString RightClickMenu(TTreeNode* node) {
        form_->Selection().Pressed(node, Qt::RightButton, QPoint(20, 20));
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            return {};
        const QString name = popup->objectName();
        popup->close();
        return name;
    }

private slots:
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    void rightClickOpensTheMenuOfTheNodesKind() {
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const struct {
            TNodeKind kind;
            const char* menu;
        } cases[] = {
            {TNodeKind::Channel, "ppMTree"},        {TNodeKind::Group, "ppMTree"},
            {TNodeKind::LabelGroup, "ppMTree"},     {TNodeKind::Label, ""},
            {TNodeKind::FavoriteRoot, "ppNewsBin"},
        };
        for (const auto& row : cases) {
            TTreeNode* node = NodeOfKind(row.kind);
            QVERIFY2(node, std::string(NodeKindName(row.kind)).c_str());
            QCOMPARE(RightClickMenu(node), QString(row.menu));
            QTRY_VERIFY(!QApplication::activePopupWidget());
            // Every press makes the node the one the tree's commands act on.
            QCOMPARE(form.TreeCommands().ContextNode(), node);
        }
        // A left press only moves the context node.
        TTreeNode* channel = NodeOfKind(TNodeKind::Channel);
        form.Selection().Pressed(channel, Qt::LeftButton, QPoint(20, 20));
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(form.TreeCommands().ContextNode(), channel);
    }

    void showingAGoneSelectionEmptiesTheList() {
        TMainForm& form = OpenForm();
        form.Tree().Select(NodeOfKind(TNodeKind::Channel));
        form.Selection().ShowSelection();
        QCOMPARE(form.NewsPane().Model().Count(), 2);
        form.Tree().Select(nullptr);
        form.Selection().ShowSelection();
        QCOMPARE(form.NewsPane().Model().Count(), 0);
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    SelectionControllerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "selection_controller_test.moc"
