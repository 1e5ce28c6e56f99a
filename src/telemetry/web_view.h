#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

class QWidget;

// The web engine's view as the browser uses it. The engine is large and starts an OpenGL
// context, helper processes and a hundred libraries; its view therefore lives in a module of
// its own (tark_web_view), loaded when the first view is made, so a viewer that never shows a
// map never loads the engine.
struct WebViewEvents {
    // A top-level navigation; false cancels it.
    std::function<bool(const QUrl& url, bool userClick)> navigationRequested;
    // A link meant for a new window that the user clicked.
    std::function<void(const QUrl& url)> newWindowRequested;
    // A load started (started) or ended (succeeded: with a page that is no error page).
    std::function<void(bool started, bool succeeded, const QUrl& url)> loadingChanged;
    std::function<void(int percent)> loadProgress;
    std::function<void(const QString& link)> linkHovered;
    std::function<void(const QString& title)> titleChanged;
};

class CWebView {
public:
    virtual ~CWebView() = default;
    // The view's window, a child of the parent it was made in.
    virtual QWidget* Widget() const = 0;
    virtual void Load(const QUrl& url) = 0;
    // Runs the script in the page's main world; `result` (may be empty) gets its value.
    virtual void RunScript(const QString& script, std::function<void(const QVariant&)> result) = 0;
    virtual void Reload() = 0;
};

// A view in `parent`; null when the engine's module cannot be loaded (the browser then has no
// view, and the map shows only its pictures).
std::unique_ptr<CWebView> CreateWebView(QWidget* parent, const WebViewEvents& events);

// The entry point of the module.
using CreateWebViewFunction = CWebView* (*)(QWidget* parent, const WebViewEvents* events,
                                            bool softwareRendering);
inline constexpr const char* kCreateWebViewSymbol = "tark_create_web_view";
