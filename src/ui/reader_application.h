// TReaderApplication: the reader's application object. It adds one thing to QApplication: no
// exception ever leaves an event handler into Qt's event loop (which cannot unwind through
// it and would end the program). A handler that lets an error escape has its error logged
// and shown to the user, and the program goes on. This is the last resort; commands report
// their own errors where they know what failed.
#pragma once

#include <QApplication>

namespace tw {

class TReaderApplication : public QApplication {
public:
    TReaderApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // An error's message box runs its own event loop; errors that escape while it is open
    // are only logged, so that one failing handler cannot stack up boxes.
    bool reporting_ = false;
    void Report(const char* message);
};

} // namespace tw
