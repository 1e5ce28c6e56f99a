#include "telemetry/map_ctrl.h"

#include <QNetworkInformation>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>

#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/mem_dc.h"
#include "skin/picture_helpers.h"
#include "telemetry/simple_browser.h"

namespace {

std::function<bool()>& ConnectionProbe() {
    static std::function<bool()> probe;
    return probe;
}

// The platform's answer. Without a backend (no network manager on the machine) nothing can
// be known, and a map that never tried to load would be worse than one showing what it got.
bool PlatformConnected() {
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (info == nullptr) {
        return true;
    }
    return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

// Browsers report "http://host" as "http://host/"; the two name the same document, while a
// redirect to another address still differs.
QUrl ComparableUrl(const QString& address) {
    QUrl url(address);
    if (url.path().isEmpty() && !url.host().isEmpty()) {
        url.setPath(QStringLiteral("/"));
    }
    return url;
}

bool SameAddress(const QString& reported, const QString& wanted) {
    if (reported == wanted) {
        return true;
    }
    const QUrl a = ComparableUrl(reported);
    const QUrl b = ComparableUrl(wanted);
    return a.isValid() && b.isValid() && a == b;
}

// One step of the timer at a time across all maps: showing a browser may run events, and
// with them another map's step.
bool& TimerStepRunning() {
    static bool running = false;
    return running;
}

}  // namespace

CMapCtrl::CMapCtrl(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::ArrowCursor);
    // Painted whole on every paint: nothing under it needs to be drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CMapCtrl::~CMapCtrl() {
    timers_.KillAll();
    // Its notifications must not reach a control that is half gone.
    delete browser_.data();
}

bool CMapCtrl::Create(const QString& text, bool visible, const QRect& rect, QWidget* parent,
                      uint32_t id) {
    if (parent == nullptr) {
        return false;
    }
    if (parentWidget() != parent) {
        setParent(parent);
    }
    setWindowTitle(text);
    SetDlgCtrlID(this, id);
    setGeometry(rect);
    setVisible(visible);
    if (browser_ == nullptr) {
        browser_ = new SimpleBrowser(this);
        browserCreated_ = browser_->Create(
            false, QRect(-1, -1, rect.width() + 2, rect.height() + 2), this, kBrowserId);
        PlaceBrowser();
        if (browserCreated_) {
            timers_.Set(this, kTimerId, kTimerPeriodMs);
            if (isVisible()) {
                OnBrowserViewMade(browser_->CreateView());
            }
        }
    }
    return true;
}

void CMapCtrl::MoveTo(const QRect& rect) {
    setGeometry(rect);
    PlaceBrowser();
}

void CMapCtrl::PlaceBrowser() {
    if (browser_ != nullptr) {
        browser_->Place(QRect(-1, -1, width() + 2, height() + 2));
    }
}

void CMapCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceBrowser();
}

void CMapCtrl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The web engine starts when a map is first seen: a start and a recording played without
    // looking at the map pay nothing for it. What the page was asked to do meanwhile waits in
    // the browser.
    if (browser_ != nullptr && browserCreated_ && !browser_->HasView()) {
        OnBrowserViewMade(browser_->CreateView());
    }
}

void CMapCtrl::OnBrowserViewMade(bool made) {
    if (made) {
        return;
    }
    // Without the web engine the control is one without a browser: its pictures only.
    browserCreated_ = false;
    loaded_ = false;
    timers_.Kill(kTimerId);
    ShowBrowser(false);
    update();
}

void CMapCtrl::SetAddress(const QString& address) {
    contentMode_ = kAddressContent;
    address_ = address;
    html_.clear();
    requested_ = true;
    if (!loaded_) {
        PostLoadRequest();
    }
}

void CMapCtrl::SetHtml(const QString& html) {
    contentMode_ = kHtmlContent;
    address_ = QStringLiteral("memory://");
    html_ = html;
    requested_ = true;
    if (!loaded_) {
        PostLoadRequest();
    }
}

bool CMapCtrl::SetPicture(int index, const QString& path) {
    if (index < 0 || index >= static_cast<int>(pictures_.size())) {
        return false;
    }
    SkinBitmapPtr& slot = pictures_[static_cast<size_t>(index)];
    slot = LoadBitmapFile(path);
    if (index == kNoGps && slot) {
        noGpsPicture_ = true;
    }
    update();
    return slot != nullptr;
}

const CSkinBitmap* CMapCtrl::PictureAt(int index) const {
    if (index < 0 || index >= static_cast<int>(pictures_.size())) {
        return nullptr;
    }
    return pictures_[static_cast<size_t>(index)].get();
}

void CMapCtrl::PostLoadRequest() {
    // A request already in the queue covers this one.
    if (!loadRequestQueued_) {
        loadRequestQueued_ = PostMessage(this, WM_MAP_LOAD_REQUEST);
    }
}

void CMapCtrl::OnLoadRequest() {
    loadRequestQueued_ = false;
    if (!browserCreated_ || browser_ == nullptr) {
        return;
    }
    // A browser whose web engine has not started only keeps what it is asked until it does;
    // whether the machine is online is asked once there is a page to fetch tiles for (the
    // platform's network information is a plug-in of its own, loaded at the first question,
    // and the first question came while the first window was being shown).
    if (browser_->HasView() && !IsConnected()) {
        return;
    }
    if (contentMode_ == kAddressContent) {
        // The timer asks again every half second while the page is not there; a page that
        // takes longer than that to arrive must not be started over each time.
        if (!address_.isEmpty() && !browser_->IsNavigatingTo(address_)) {
            browser_->Navigate(address_);
        }
    } else if (contentMode_ == kHtmlContent) {
        if (!html_.isEmpty()) {
            browser_->LoadHtml(html_);
            loaded_ = true;
            DrawTrackOnNewPage();
        }
    }
}

void CMapCtrl::OnBrowserNotify(const SimpleBrowserNotify& record) {
    if (record.hdr.code == kBrowserTitleChange) {
        // The page's only way back: a click on a route names itself in the title.
        const QStringList parts = record.text.split(QLatin1Char(' '));
        bool routeRead = false;
        bool pointRead = false;
        if (parts.size() == 4 && parts[0] == QLatin1String("tark-route")) {
            const int route = parts[1].toInt(&routeRead);
            const int point = parts[2].toInt(&pointRead);
            if (routeRead && pointRead && route >= 0 && point >= 0 &&
                route < static_cast<int>(routes_.size()) &&
                point < static_cast<int>(routes_[static_cast<size_t>(route)].size())) {
                emit RouteClicked(route, point);
            }
        }
        return;
    }
    if (record.hdr.code == kBrowserNavigateComplete && contentMode_ == kAddressContent &&
        SameAddress(record.url, address_)) {
        loaded_ = true;
        DrawTrackOnNewPage();
        update();
    }
}

bool CMapCtrl::event(QEvent* event) {
    if (CWindowMessage* message = CWindowMessage::From(event)) {
        if (message->message == WM_MAP_LOAD_REQUEST) {
            OnLoadRequest();
            return true;
        }
        if (message->message == WM_NOTIFY && message->lParam != 0) {
            const auto* header = LParamToPointer<const NMHDR>(message->lParam);
            if (browser_ != nullptr && header->hwndFrom == browser_.data()) {
                OnBrowserNotify(*LParamToPointer<const SimpleBrowserNotify>(message->lParam));
            }
            message->result = 0;
            return true;
        }
    }
    return QWidget::event(event);
}

void CMapCtrl::timerEvent(QTimerEvent* event) {
    if (timers_.IdOf(event->timerId()) == kTimerId) {
        OnTimer();
        return;
    }
    QWidget::timerEvent(event);
}

void CMapCtrl::OnTimer() {
    bool& running = TimerStepRunning();
    if (!requested_ || running) {
        return;
    }
    running = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{running};

    if (!IsConnected()) {
        if (browser_ != nullptr && !browser_->HasView()) {
            // What was handed to a browser that has not started would load without tiles;
            // it is handed over again once the machine is online.
            loaded_ = false;
        }
        offline_ = true;
        ShowBrowser(false);
        update();
        return;
    }
    if (offline_) {
        offline_ = false;
        update();
    }
    if (!loaded_) {
        PostLoadRequest();
    }
    if (hasRecording && points_.empty() && !telemetryPending_) {
        if (noGpsPicture_) {
            ShowBrowser(false);
        }
    } else if (loaded_ && browserShown_ == 0) {
        ShowBrowser(true);
    }
}

bool CMapCtrl::ShowsNoGps() const {
    return hasRecording && noGpsPicture_ && points_.empty() && !telemetryPending_;
}

void CMapCtrl::SetTelemetryPending(bool pending) {
    if (pending == telemetryPending_) {
        return;
    }
    telemetryPending_ = pending;
    // A read through without a fix shows the picture at once, not at the next timer step.
    if (ShowsNoGps() && browserShown_ != 0) {
        ShowBrowser(false);
    }
    update();
}

void CMapCtrl::ShowBrowser(bool show) {
    browserShown_ = show ? 5 : 0;
    if (browser_ != nullptr) {
        browser_->setVisible(show);
    }
}

void CMapCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CMemDC dc(painter, rect());
    QPainter& p = dc.Painter();
    const QRect area = rect();
    p.fillRect(area, palette().color(QPalette::Button));
    if (pictures_[kBackground]) {
        DrawBitmapCentred(p, *pictures_[kBackground], area);
    }
    if (offline_ || !loaded_) {
        if (pictures_[kNoConnection]) {
            DrawBitmapCentred(p, *pictures_[kNoConnection], area);
        }
    } else if (ShowsNoGps()) {
        if (pictures_[kNoGps]) {
            DrawBitmapCentred(p, *pictures_[kNoGps], area);
        }
    }
}

void CMapCtrl::AddPoint(int timeMs, double latitude, double longitude) {
    if (!times_.insert(timeMs).second) {
        return;  // the first point of a time stays
    }
    DataItem item;
    item.latitude = latitude;
    item.longitude = longitude;
    item.timeMs = timeMs;
    points_.push_back(item);
}

size_t CMapCtrl::IndexAt(unsigned ms) const {
    if (points_.empty()) {
        return 0;
    }
    for (size_t n = 1; n < points_.size(); ++n) {
        if (static_cast<unsigned>(points_[n].timeMs) > ms) {
            return n - 1;
        }
    }
    return points_.size() - 1;
}

void CMapCtrl::Reset() {
    pageCurrent_.clear();
    points_.clear();
    times_.clear();
    marks_.clear();
    current_ = 0;
    if (drawLine) {
        CallPage(QStringLiteral("Reset"), {});
    }
    update();
}

void CMapCtrl::DrawTrackOnNewPage() {
    pageCurrent_.clear();
    // A track drawn while the load request waited in the queue went to the page that the
    // load then replaced; the new page gets the track this control holds.
    if (drawLine && !marks_.empty()) {
        DrawMarks(std::vector<Mark>(marks_));
    }
    if (drawLine && !points_.empty()) {
        DrawTrack();
    }
    if (!routes_.empty()) {
        DrawRoutes(std::vector<Route>(routes_));
    }
}

void CMapCtrl::DrawRoutes(std::vector<Route> routes) {
    routes_ = std::move(routes);
    // The page reads the routes in order, each its count then its points; the values go to
    // it last first.
    QStringList values;
    for (const Route& route : routes_) {
        values.push_back(Number(static_cast<double>(route.size())));
        for (const RoutePoint& point : route) {
            values.push_back(Number(point.latitude));
            values.push_back(Number(point.longitude));
        }
    }
    std::reverse(values.begin(), values.end());
    CallPage(QStringLiteral("DrawRoutes"), values);
}

void CMapCtrl::DrawTrack() {
    pageCurrent_.clear();
    QStringList values;
    values.reserve(static_cast<qsizetype>(points_.size()) * 2);
    for (const DataItem& item : points_) {
        values.push_back(Number(item.latitude));
        values.push_back(Number(item.longitude));
    }
    CallPage(QStringLiteral("DrawPoly"), values);
}

void CMapCtrl::DrawMarks(const std::vector<Mark>& marks) {
    marks_ = marks;
    // The page takes its values last to first: each mark reaches it as longitude, latitude,
    // kind, the last mark first.
    QStringList values;
    values.reserve(static_cast<qsizetype>(marks.size()) * 3);
    for (const Mark& mark : marks) {
        values.push_back(Number(mark.kind));
        values.push_back(Number(mark.latitude));
        values.push_back(Number(mark.longitude));
    }
    CallPage(QStringLiteral("DrawMarks"), values);
}

void CMapCtrl::ShowPositionAt(int ms) {
    if (offline_ || !loaded_) {
        return;
    }
    if (!points_.empty()) {
        current_ = IndexAt(static_cast<unsigned>(ms));
        const DataItem& item = points_[current_];
        // Position reports come ten times a second, fixes once: the page is drawn again (in
        // software, without a GPU) only when the position it shows changes.
        const QStringList values = {Number(item.latitude), Number(item.longitude)};
        if (values == pageCurrent_) {
            return;
        }
        pageCurrent_ = values;
        CallPage(QStringLiteral("DrawCurrent"), values);
    } else if (noGpsPicture_ && !telemetryPending_ && browserShown_ != 0) {
        ShowBrowser(false);
    }
}

void CMapCtrl::CopyTrackFrom(const CMapCtrl& other) {
    points_ = other.points_;
    times_ = other.times_;
}

void CMapCtrl::AskVisibleArea(std::function<void(std::optional<VisibleArea>)> answer) {
    if (!browserCreated_ || browser_ == nullptr || !loaded_) {
        answer(std::nullopt);
        return;
    }
    browser_->CallScript(QStringLiteral("VisibleBounds"), {}, {},
                         [answer = std::move(answer)](const QVariant& result) {
                             const QStringList parts = result.toString().split(QLatin1Char(','));
                             std::optional<VisibleArea> area;
                             if (parts.size() == 4) {
                                 bool ok[4] = {};
                                 const VisibleArea read{
                                     parts[0].toDouble(&ok[0]), parts[1].toDouble(&ok[1]),
                                     parts[2].toDouble(&ok[2]), parts[3].toDouble(&ok[3])};
                                 if (ok[0] && ok[1] && ok[2] && ok[3] && read.south < read.north &&
                                     read.west < read.east) {
                                     area = read;
                                 }
                             }
                             answer(area);
                         });
}

void CMapCtrl::CallPage(const QString& name, const QStringList& values) {
    if (!browserCreated_ || browser_ == nullptr) {
        return;
    }
    // Each of the page's functions sets the whole of what it draws: of calls that wait for the
    // page, the newest of each is enough.
    browser_->CallScriptLatest(name, values,
                               std::vector<int>(static_cast<size_t>(values.size()), kScriptDouble));
}

QString CMapCtrl::Number(double value) {
    return QString::asprintf("%lf", value);
}

bool CMapCtrl::IsConnected() {
    const std::function<bool()>& probe = ConnectionProbe();
    return probe ? probe() : PlatformConnected();
}

void CMapCtrl::SetConnectionProbe(std::function<bool()> probe) {
    ConnectionProbe() = std::move(probe);
}
