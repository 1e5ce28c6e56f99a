#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/notify_records.h"

class CWebView;
class QUrl;

// What the browser tells its parent, sent as WM_NOTIFY with the browser's control id in
// wParam and a pointer to this record in lParam (valid only during the send). Only the
// top-level document counts for navigation and completion.
struct SimpleBrowserNotify {
    NMHDR hdr;
    QString url;
    QString frame;
    const void* postData = nullptr;
    int postDataSize = 0;
    QString headers;
    int progress = 0;
    int progressMax = 0;
    QString text;
};

// Notification codes (SimpleBrowserNotify::hdr.code).
enum SimpleBrowserNotifyCode : int32_t {
    kBrowserBeforeNavigate = 0,  // url, frame, post data, headers; a non-zero answer cancels
    kBrowserDocumentComplete = 1,
    kBrowserDownloadBegin = 2,
    kBrowserProgressChange = 3,  // progress, progressMax
    kBrowserDownloadComplete = 4,
    kBrowserNavigateComplete = 5,  // url: the address the document was finally loaded from
    kBrowserStatusTextChange = 6,  // text
    kBrowserTitleChange = 7,       // text
    // The engine has no print templates: these two codes are reserved and never sent.
    kBrowserPrintTemplateInstantiation = 8,
    kBrowserPrintTemplateTeardown = 9,
};

// The type each value of a script call is passed as.
enum ScriptValueType : int {
    kScriptInt = 3,     // 32-bit integer
    kScriptDouble = 5,  // double
    kScriptText = 8,    // text
    kScriptBool = 11,   // "0" / "false" (any case) are false, anything else true
};

// A web browser as a child window: it shows an address or a document written into it and
// calls the functions of its page's script.
class SimpleBrowser : public QWidget {
    Q_OBJECT
public:
    explicit SimpleBrowser(QWidget* parent = nullptr);
    ~SimpleBrowser() override;

    // Places the window at `rect` in `parent` with the control id and starts at "about:blank".
    // The web view filling it comes with CreateView(): until then navigations, written text and
    // script calls wait, so a browser nobody looks at costs nothing. False (and nothing made)
    // when there is no parent or the browser exists already.
    bool Create(bool visible, const QRect& rect, QWidget* parent, uint32_t id);
    bool IsCreated() const { return created_; }
    // Makes the web view (once) and carries out what waited for it; false when the web engine
    // is not there (the browser then stays without a page).
    bool CreateView();
    bool HasView() const { return view_ != nullptr; }
    // Moves the window and sizes the page at once, also while the window is hidden (a hidden
    // window hears of its new size only when it is shown, and the page would lay itself out
    // for the old one until then).
    void Place(const QRect& rect);

    void Navigate(const QString& address);
    // An empty document to write into.
    void Clear();
    // Appends to the document; text written before the document is ready waits for it.
    void Write(const QString& html);
    // A whole page as text: Clear, then Write, and the document is closed after it.
    void LoadHtml(const QString& html);
    using ScriptResult = std::function<void(const QVariant&)>;
    // Calls the page's function `name` with the values, each converted to its type, and hands
    // the function's result to `result` when there is one. The page's first parameter
    // receives the last value. A missing function, a value that does not convert or a
    // function that throws end the call silently. Calls made while the document is not ready
    // run, in order, once it is.
    void CallScript(const QString& name, const QStringList& values, const std::vector<int>& types,
                    ScriptResult result = {});
    // As CallScript, for a function whose newest call says all: while the call has to wait, an
    // earlier waiting call of the same function is dropped, and this one goes last.
    void CallScriptLatest(const QString& name, const QStringList& values,
                          const std::vector<int>& types);
    void Refresh();

    bool DocumentReady() const { return documentReady_; }
    // True from Navigate(address) until the browser has finished or given up that load.
    bool IsNavigatingTo(const QString& address) const;
    // The engine's view window (a QWebEngineView), null before CreateView().
    QWidget* View() const;

    // The script text of a call as CallScript runs it; empty when a value does not convert.
    // Every value goes in as a literal (text escaped), so no value can change what runs.
    static QString ScriptCallText(const QString& name, const QStringList& values,
                                  const std::vector<int>& types);
    // `text` as a script string literal.
    static QString ScriptString(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The page's answer to a top-level navigation request: false cancels it.
    bool OnNavigationRequest(const QUrl& url, bool userClick);
    void OnLoadingChanged(bool started, bool succeeded, const QUrl& url);
    LRESULT Notify(int32_t code, SimpleBrowserNotify record = {});
    void WritePending();
    void RunScript(const QString& script, ScriptResult result);
    void LoadAddress(const QString& address);

    void Call(const QString& name, const QStringList& values, const std::vector<int>& types,
              ScriptResult result, bool latestOnly);
    void QueueCall(QString script, ScriptResult result, const QString& latestOf);

    bool created_ = false;
    std::unique_ptr<CWebView> view_;  // its window is a child of this one
    bool viewFailed_ = false;
    bool documentReady_ = false;
    QString pendingHtml_;
    bool closeAfterWrite_ = false;  // the pending text is a whole page
    QString navigatingTo_;
    bool navigating_ = false;
    struct QueuedCall {
        QString script;
        ScriptResult result;
        QString latestOf;  // the function, when only its newest call counts
    };
    std::vector<QueuedCall> queuedCalls_;
};
