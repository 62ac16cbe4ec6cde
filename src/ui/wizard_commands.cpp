// Opening the wizard and the small dialogs from the main window.
#include "wizard_commands.h"

#include "app/global.h"
#include "browse/node_info.h"
#include "exchange/bloglines.h"
#include "exchange/subscribe_check.h"
#include "export_form.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "platform/debug_log.h"
#include "property_dialogs.h"
#include "subscribe_wizard.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <memory>

namespace tw {

namespace {

// A function-local static, so the runner exists on first use whatever the order in which files are
// initialised; it starts empty, which means the default modal run.
WizardRunner& Runner() {
    static WizardRunner runner;
    return runner;
}

// An installed runner replaces exec entirely and its result is returned as the dialog result; an
// empty std::function tests false, so SetWizardRunner({}) brings exec back.
int RunWizard(TSubscribeWizard& wizard) {
    return Runner() ? Runner()(wizard) : wizard.exec();
}

} // namespace

// The runner is moved into the shared slot and applies to every wizard opened afterwards,
// including those for links and discovered feeds.
void SetWizardRunner(WizardRunner runner) {
    Runner() = std::move(runner);
}

int RunImportChannelForm(ISubscribeHost& host, TDataModule& dm, TGlobal& global, int mode) {
    if (TSubscribeWizard::OpenWizard())
        return 0;
    // The wizard is owned here and destroyed when the function returns, after the run has ended;
    // its parent is the host's window.
    auto wizard = std::make_unique<TSubscribeWizard>(&host.Window(), host, dm, global, mode);
    // The menu commands start on the context node; a discovered feed starts on the selected node
    // instead.
    wizard->SetStartNode(host.ContextNode());
    return RunWizard(*wizard);
}

void OpenLinkInWizard(ISubscribeHost& host, TDataModule& dm, TGlobal& global,
                      const std::string& link) {
    try {
        if (TSubscribeWizard::OpenWizard())
            return;
        auto wizard =
            std::make_unique<TSubscribeWizard>(&host.Window(), host, dm, global, kWizardSubscribe);
        wizard->SetOpenedFromOutside(true);
        wizard->SetStartNode(host.ContextNode());
        // A browser hands feed: links over; the channel keeps the web address.
        wizard->addressEdit()->setText(QString::fromStdString(FeedLinkAddress(link)));
        wizard->verifyCheck()->setChecked(true);
        // A wizard that already reports itself completed after these settings is not run at all;
        // the run's result is not used here.
        if (!wizard->Completed())
            RunWizard(*wizard);
    } catch (...) {
        // A link from outside never stops the reader.
        LogDroppedError("subscribe wizard", "a link from outside");
    }
}

void OpenDiscoveredFeedInWizard(ISubscribeHost& host, TDataModule& dm, TGlobal& global,
                                const std::string& address, const std::string& title) {
    try {
        if (TSubscribeWizard::OpenWizard())
            return;
        auto wizard =
            std::make_unique<TSubscribeWizard>(&host.Window(), host, dm, global, kWizardSubscribe);
        wizard->SetOpenedFromOutside(true);
        // Unlike the link hand-off, this starts on the tree's selected node, not the context node.
        wizard->SetStartNode(host.Tree().Selected());
        wizard->addressEdit()->setText(QString::fromStdString(address));
        wizard->titleEdit()->setText(QString::fromStdString(title));
        wizard->verifyCheck()->setChecked(true);
        // Next is pressed in code, as if the user had done it, before the wizard is ever shown.
        wizard->SubscribeNextClick();
        // Next ends the wizard only by the user's No to subscribing an address again: it then
        // neither checks the address nor moves on.
        const bool ended =
            !wizard->ValidationRunning() && wizard->CurrentPage() == wizard->subscribePage();
        if (!ended)
            RunWizard(*wizard);
    } catch (...) {
        LogDroppedError("subscribe wizard", "a feed found in a page");
    }
}

// Three cases return quietly: no node, a node without data, and an account node.
void ShowNodeProperties(QWidget* owner, TTreeNode* node, TDataModule& dm, TGlobal& global,
                        TFetchStateStore* fetchState) {
    // An account's node has its own properties (the account commands show them).
    if (!node || !node->Data() || node->Data()->NodeKind == TNodeKind::Account)
        return;
    // The form lives on the stack, so it is destroyed as soon as its modal run ends.
    TChannelInfoForm form(owner, dm, global, fetchState);
    form.BindNode(node);
    form.exec();
}

void ChannelPropertiesExecute(QWidget* owner, ITreeHost& tree, TDataModule& dm, TGlobal& global,
                              TFetchStateStore* fetchState) {
    ShowNodeProperties(owner, tree.ContextNode(), dm, global, fetchState);
}

void AboutExecute(QWidget* owner, TGlobal& global) {
    TAboutForm form(owner, global);
    form.exec();
}

void NewsInformationExecute(QWidget* owner, const TNewsInformation& item) {
    TNewsPropertyForm form(owner, item);
    form.exec();
}

// The `install` helper is used only within this call, so capturing `actions` by reference is
// enough; the handlers outlive the call, so they capture pointers, and the objects they point to
// must live as long as the connections.
void InstallWizardCommands(TMainActions& actions, ISubscribeHost& host, TNewsListPane& newsPane,
                           TDataModule& dm, TGlobal& global, TFetchStateStore* fetchState) {
    QWidget* window = &host.Window();
    auto install = [&actions, window](TAct id, auto handler) {
        actions.MarkBuilt(id);
        QAction* action = actions.Get(id);
        action->setEnabled(true);
        // With the window as the context object, Qt drops each connection when the window is
        // destroyed.
        QObject::connect(action, &QAction::triggered, window, handler);
    };
    // Copies of the addresses for the handlers, since the reference parameters are no longer
    // usable once this function has returned.
    ISubscribeHost* main = &host;
    TNewsListPane* news = &newsPane;
    TDataModule* store = &dm;
    TGlobal* settings = &global;
    install(TAct::NewChannel, [main, store, settings] {
        RunImportChannelForm(*main, *store, *settings, kWizardSubscribe);
    });
    install(TAct::ImportChannels, [main, store, settings] {
        RunImportChannelForm(*main, *store, *settings, kWizardImport);
    });
    install(TAct::ImportBloglines, [main, store, settings] {
        RunImportChannelForm(*main, *store, *settings, kWizardBloglines);
    });
    // The Bloglines import is installed and enabled in every case but shown only when
    // BloglinesHostChosen approves the home folder, checked once here.
    actions.Get(TAct::ImportBloglines)->setVisible(BloglinesHostChosen(global.HomeFolder));
    install(TAct::ExportChannels,
            [main, window, settings] { ExportChannelsExecute(*main, window, *settings); });
    install(TAct::ExportNews, [main, news, window, settings] {
        // The selected node and the news model are looked up when the command fires, not when it
        // is installed.
        ExportNewsExecute(main->Tree().Selected(), news->Model(), window, *settings);
    });
    // `fetchState` is captured as a pointer value and may be null, as ChannelPropertiesExecute
    // allows.
    install(TAct::ChannelProperties, [main, window, store, settings, fetchState] {
        ChannelPropertiesExecute(window, *main, *store, *settings, fetchState);
    });
    install(TAct::About, [window, settings] { AboutExecute(window, *settings); });
}

} // namespace tw
