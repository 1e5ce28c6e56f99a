// The web engine's side of the browser, built as a module of its own and loaded on demand
// (see web_view.h).
#include <QQuickWindow>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "telemetry/web_view.h"

namespace {

// The tile servers the map page uses ask that every client name itself.
void NameThisApplication(QWebEngineProfile* profile) {
    static const QString kToken = QStringLiteral(" TARK810-Viewer");
    const QString agent = profile->httpUserAgent();
    if (!agent.endsWith(kToken)) {
        profile->setHttpUserAgent(agent + kToken);
    }
}

// Asks the events about every top-level navigation and passes on links meant for a new
// window.
class EnginePage : public QWebEnginePage {
public:
    EnginePage(const WebViewEvents& events, QObject* parent)
        : QWebEnginePage(parent), events_(events) {
        NameThisApplication(profile());
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    if (request.isUserInitiated() && events_.newWindowRequested) {
                        events_.newWindowRequested(request.requestedUrl());
                    }
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Frames and server redirects belong to the navigation that is already under way.
        if (!isMainFrame || type == NavigationTypeRedirect || !events_.navigationRequested) {
            return true;
        }
        return events_.navigationRequested(url, type == NavigationTypeLinkClicked);
    }

private:
    const WebViewEvents& events_;
};

class EngineWebView : public CWebView {
public:
    EngineWebView(QWidget* parent, const WebViewEvents& events) : events_(events) {
        view_ = new QWebEngineView(parent);
        page_ = new EnginePage(events_, view_);
        view_->setPage(page_);
        QObject::connect(
            page_, &QWebEnginePage::loadingChanged, view_,
            [this](const QWebEngineLoadingInfo& info) {
                if (!events_.loadingChanged) {
                    return;
                }
                const auto status = info.status();
                events_.loadingChanged(
                    status == QWebEngineLoadingInfo::LoadStartedStatus,
                    status == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage(),
                    info.url());
            });
        QObject::connect(page_, &QWebEnginePage::loadProgress, view_, [this](int progress) {
            if (events_.loadProgress) {
                events_.loadProgress(progress);
            }
        });
        QObject::connect(page_, &QWebEnginePage::linkHovered, view_, [this](const QString& link) {
            if (events_.linkHovered) {
                events_.linkHovered(link);
            }
        });
        QObject::connect(page_, &QWebEnginePage::titleChanged, view_, [this](const QString& title) {
            if (events_.titleChanged) {
                events_.titleChanged(title);
            }
        });
    }

    ~EngineWebView() override {
        // The page may still report (a load it gives up) while it goes; nobody listens then.
        QObject::disconnect(page_, nullptr, view_, nullptr);
        delete view_;
    }

    QWidget* Widget() const override { return view_; }
    void Load(const QUrl& url) override { page_->load(url); }
    void RunScript(const QString& script, std::function<void(const QVariant&)> result) override {
        if (result) {
            page_->runJavaScript(
                script, QWebEngineScript::MainWorld,
                [result = std::move(result)](const QVariant& value) { result(value); });
        } else {
            page_->runJavaScript(script, QWebEngineScript::MainWorld);
        }
    }
    void Reload() override { view_->reload(); }

private:
    WebViewEvents events_;
    QWebEngineView* view_ = nullptr;
    EnginePage* page_ = nullptr;
};

}  // namespace

extern "C" Q_DECL_EXPORT CWebView* tark_create_web_view(QWidget* parent,
                                                        const WebViewEvents* events,
                                                        bool softwareRendering) {
    if (parent == nullptr || events == nullptr) {
        return nullptr;
    }
    static const bool prepared = [softwareRendering] {
        // Before the first Qt Quick window, which is the first view's.
        if (softwareRendering) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        }
        return true;
    }();
    (void)prepared;
    return new EngineWebView(parent, *events);
}
