#include "telemetry/simple_browser.h"

#include <QResizeEvent>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/open_link.h"
#include "platform/window_message.h"
#include "telemetry/web_view.h"

namespace {

constexpr const char* kBlank = "about:blank";
// Calls wait only while a document loads; a page that never loads must not make them pile up.
constexpr size_t kMaxQueuedCalls = 256;

bool ScriptLiteral(const QString& value, int type, QString& literal) {
    bool ok = false;
    switch (type) {
        case kScriptDouble: {
            const double number = value.trimmed().toDouble(&ok);
            if (!ok) {
                return false;
            }
            if (std::isnan(number)) {
                literal = QStringLiteral("NaN");
            } else if (std::isinf(number)) {
                literal = number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
            } else {
                literal = QString::number(number, 'g', 17);
            }
            return true;
        }
        case kScriptInt: {
            const int number = value.trimmed().toInt(&ok, 10);
            if (!ok) {
                return false;
            }
            literal = QString::number(number);
            return true;
        }
        case kScriptText:
            literal = SimpleBrowser::ScriptString(value);
            return true;
        case kScriptBool: {
            const QString word = value.trimmed();
            const bool off = word == QLatin1String("0") ||
                             word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
            literal = off ? QStringLiteral("false") : QStringLiteral("true");
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

SimpleBrowser::SimpleBrowser(QWidget* parent) : QWidget(parent) {}

SimpleBrowser::~SimpleBrowser() {
    // The view goes while this object is still a browser: it may report while it goes.
    view_.reset();
}

bool SimpleBrowser::Create(bool visible, const QRect& rect, QWidget* parent, uint32_t id) {
    if (parent == nullptr || view_ != nullptr) {
        return false;
    }
    if (parentWidget() != parent) {
        setParent(parent);
    }
    SetDlgCtrlID(this, id);
    setGeometry(rect);
    created_ = true;
    setVisible(visible);
    Navigate(QString::fromLatin1(kBlank));
    return true;
}

bool SimpleBrowser::CreateView() {
    if (!created_ || view_ != nullptr || viewFailed_) {
        return view_ != nullptr;
    }
    WebViewEvents events;
    events.navigationRequested = [this](const QUrl& url, bool userClick) {
        return OnNavigationRequest(url, userClick);
    };
    events.newWindowRequested = [](const QUrl& url) { OpenLink(url.toString()); };
    events.loadingChanged = [this](bool started, bool succeeded, const QUrl& url) {
        OnLoadingChanged(started, succeeded, url);
    };
    events.loadProgress = [this](int progress) {
        SimpleBrowserNotify record;
        record.progress = progress;
        record.progressMax = 100;
        Notify(kBrowserProgressChange, record);
    };
    events.linkHovered = [this](const QString& link) {
        SimpleBrowserNotify record;
        record.text = link;
        Notify(kBrowserStatusTextChange, record);
    };
    events.titleChanged = [this](const QString& title) {
        SimpleBrowserNotify record;
        record.text = title;
        Notify(kBrowserTitleChange, record);
    };
    view_ = CreateWebView(this, events);
    if (view_ == nullptr) {
        viewFailed_ = true;
        return false;
    }
    view_->Widget()->setGeometry(QRect(QPoint(0, 0), size()));
    view_->Widget()->setVisible(true);
    // What was asked for before the view existed.
    if (navigating_) {
        view_->Load(QUrl(navigatingTo_));
    }
    return true;
}

void SimpleBrowser::Navigate(const QString& address) {
    documentReady_ = false;
    pendingHtml_.clear();
    closeAfterWrite_ = false;
    // Calls meant for the document that is going away.
    queuedCalls_.clear();
    LoadAddress(address);
}

void SimpleBrowser::LoadAddress(const QString& address) {
    if (!created_) {
        return;
    }
    const QUrl url(address);
    if (!url.isValid() || url.isEmpty()) {
        navigating_ = false;
        return;
    }
    navigatingTo_ = address;
    navigating_ = true;
    if (view_ != nullptr) {
        view_->Load(url);
    }
}

void SimpleBrowser::Clear() {
    // A new blank document gives the written page a window of its own, with nothing left over
    // from an earlier page; what is written meanwhile waits until it is there.
    Navigate(QString::fromLatin1(kBlank));
}

void SimpleBrowser::Write(const QString& html) {
    pendingHtml_ += html;
    WritePending();
}

void SimpleBrowser::LoadHtml(const QString& html) {
    Clear();
    // A whole page: closing its document lets it finish loading (its load event fires).
    closeAfterWrite_ = true;
    Write(html);
}

void SimpleBrowser::WritePending() {
    if (!documentReady_ || pendingHtml_.isEmpty() || view_ == nullptr) {
        return;
    }
    const QString script =
        QStringLiteral("document.write(") + ScriptString(pendingHtml_) + QStringLiteral(");");
    pendingHtml_.clear();
    RunScript(script, {});
}

void SimpleBrowser::CallScript(const QString& name, const QStringList& values,
                               const std::vector<int>& types, ScriptResult result) {
    Call(name, values, types, std::move(result), false);
}

void SimpleBrowser::CallScriptLatest(const QString& name, const QStringList& values,
                                     const std::vector<int>& types) {
    Call(name, values, types, {}, true);
}

void SimpleBrowser::Call(const QString& name, const QStringList& values,
                         const std::vector<int>& types, ScriptResult result, bool latestOnly) {
    if (!created_) {
        return;
    }
    QString script = ScriptCallText(name, values, types);
    if (script.isEmpty()) {
        return;
    }
    if (documentReady_) {
        RunScript(script, std::move(result));
        return;
    }
    QueueCall(std::move(script), std::move(result), latestOnly ? name : QString());
}

void SimpleBrowser::QueueCall(QString script, ScriptResult result, const QString& latestOf) {
    if (!latestOf.isEmpty()) {
        // A view made only when first shown may wait for a long time: the position reports of
        // a whole recording must not pile up, nor push out the calls that came before them.
        queuedCalls_.erase(
            std::remove_if(queuedCalls_.begin(), queuedCalls_.end(),
                           [&](const QueuedCall& call) { return call.latestOf == latestOf; }),
            queuedCalls_.end());
    }
    if (queuedCalls_.size() >= kMaxQueuedCalls) {
        queuedCalls_.erase(queuedCalls_.begin());
    }
    queuedCalls_.push_back({std::move(script), std::move(result), latestOf});
}

void SimpleBrowser::RunScript(const QString& script, ScriptResult result) {
    if (view_ != nullptr) {
        view_->RunScript(script, std::move(result));
    }
}

void SimpleBrowser::Refresh() {
    if (view_ != nullptr) {
        view_->Reload();
    }
}

bool SimpleBrowser::IsNavigatingTo(const QString& address) const {
    return navigating_ && navigatingTo_ == address;
}

QString SimpleBrowser::ScriptString(const QString& text) {
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            literal += QLatin1Char('\\');
            literal += c;
        } else if (unit < 0x20 || unit >= 0x7F || unit == u'<' || unit == u'>') {
            // Everything outside printable ASCII as an escape: line separators cannot end the
            // literal, and a lone surrogate reaches the page as it was.
            literal +=
                QStringLiteral("\\u%1").arg(static_cast<unsigned>(unit), 4, 16, QLatin1Char('0'));
        } else {
            literal += c;
        }
    }
    literal += QLatin1Char('"');
    return literal;
}

QString SimpleBrowser::ScriptCallText(const QString& name, const QStringList& values,
                                      const std::vector<int>& types) {
    if (name.isEmpty() || static_cast<size_t>(values.size()) != types.size()) {
        return {};
    }
    // The page's function receives the values last to first.
    QStringList literals;
    literals.reserve(values.size());
    for (qsizetype n = values.size() - 1; n >= 0; --n) {
        QString literal;
        if (!ScriptLiteral(values[n], types[static_cast<size_t>(n)], literal)) {
            return {};
        }
        literals.push_back(literal);
    }
    // Looked up by name on the page's window, so the name is data and never code; apply()
    // takes a long track without running into the limit on written-out arguments.
    return QStringLiteral("(function(){var f=window[") + ScriptString(name) +
           QStringLiteral(
               "];if(typeof f!==\"function\"){return undefined;}"
               "try{return f.apply(window,[") +
           literals.join(QLatin1Char(',')) + QStringLiteral("]);}catch(e){return undefined;}})()");
}

void SimpleBrowser::Place(const QRect& rect) {
    setGeometry(rect);
    if (view_ != nullptr) {
        view_->Widget()->setGeometry(QRect(QPoint(0, 0), rect.size()));
    }
}

void SimpleBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A browser that is shown needs its view now.
    CreateView();
}

void SimpleBrowser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (view_ != nullptr) {
        view_->Widget()->setGeometry(QRect(QPoint(0, 0), event->size()));
    }
}

bool SimpleBrowser::OnNavigationRequest(const QUrl& url, bool userClick) {
    SimpleBrowserNotify record;
    record.url = url.toString();
    if (Notify(kBrowserBeforeNavigate, record) != 0) {
        return false;
    }
    if (userClick) {
        // A link on the page (the map's attribution, say) goes to the desktop's browser: the
        // control keeps its page, which nothing could bring back otherwise.
        OpenLink(url.toString());
        return false;
    }
    return true;
}

void SimpleBrowser::OnLoadingChanged(bool started, bool succeeded, const QUrl& url) {
    if (started) {
        Notify(kBrowserDownloadBegin);
        return;
    }
    navigating_ = false;
    Notify(kBrowserDownloadComplete);
    if (!succeeded) {
        return;
    }
    documentReady_ = true;
    WritePending();
    std::vector<QueuedCall> calls;
    calls.swap(queuedCalls_);
    for (QueuedCall& call : calls) {
        RunScript(call.script, std::move(call.result));
    }
    SimpleBrowserNotify record;
    record.url = url.toString();
    Notify(kBrowserNavigateComplete, record);
    record = {};
    record.url = url.toString();
    Notify(kBrowserDocumentComplete, record);
}

LRESULT SimpleBrowser::Notify(int32_t code, SimpleBrowserNotify record) {
    QWidget* parent = parentWidget();
    if (parent == nullptr) {
        return 0;
    }
    record.hdr.hwndFrom = this;
    record.hdr.idFrom = GetDlgCtrlID(this);
    record.hdr.code = code;
    return SendMessage(parent, WM_NOTIFY, record.hdr.idFrom, PointerToLParam(&record));
}

QWidget* SimpleBrowser::View() const {
    return view_ != nullptr ? view_->Widget() : nullptr;
}
