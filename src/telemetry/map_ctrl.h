#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/win_types.h"
#include "platform/window_timers.h"
#include "skin/skin_bitmap.h"
#include "telemetry/map_data_item.h"
#include "telemetry/simple_browser.h"

// The message the map posts to itself to load its page; several in a row load once.
inline constexpr UINT WM_MAP_LOAD_REQUEST = 0xA44B;

// The GPS trace of the open recording and the vehicle's position, drawn by a web page in a
// hidden browser child through the page's functions "Reset", "DrawPoly" and "DrawCurrent".
// While there is no Internet connection, no page or no GPS, the control shows its pictures.
class CMapCtrl : public QWidget {
    Q_OBJECT
public:
    using DataItem = MapDataItem;

    enum Picture { kBackground = 0, kNoConnection = 1, kNoGps = 2 };
    enum ContentMode { kNoContent = 0, kAddressContent = 1, kHtmlContent = 2 };

    static constexpr int kTimerId = 1000;
    static constexpr int kTimerPeriodMs = 500;
    static constexpr uint32_t kBrowserId = 1;

    explicit CMapCtrl(QWidget* parent = nullptr);
    ~CMapCtrl() override;

    // Places the control in `parent` with `id`, then the browser as a hidden child one pixel
    // beyond each edge, so that the browser's own border lies outside the control. The timer
    // runs only when the browser could be made. False when there is no parent.
    bool Create(const QString& text, bool visible, const QRect& rect, QWidget* parent, uint32_t id);
    void MoveTo(const QRect& rect);

    // The page: an address, or an HTML text ("memory://" is then its address).
    void SetAddress(const QString& address);
    void SetHtml(const QString& html);
    // A bitmap file for picture slot `index` (Picture); false when it cannot be loaded (the
    // slot is then empty). The no-GPS picture also marks that the map has one.
    bool SetPicture(int index, const QString& path);

    void AddPoint(int timeMs, double latitude, double longitude);
    void Reset();
    void DrawTrack();
    // Places of note on the track (a trip's moments), drawn by the page's "DrawMarks" where it
    // has one, and again on a page that loads later; Reset forgets them.
    struct Mark {
        double latitude = 0;
        double longitude = 0;
        int kind = 0;  // 0 braking, 1 acceleration, 2 cornering, 3 event recording
    };
    void DrawMarks(const std::vector<Mark>& marks);
    const std::vector<Mark>& Marks() const { return marks_; }
    void ShowPositionAt(int ms);
    // Many recordings' routes at once (the archive's days), drawn by the page's "DrawRoutes"
    // where it has one, and again on a page that loads later; each call replaces the routes
    // before, an empty list clears them. Reset leaves them. A click on a route comes back as
    // RouteClicked.
    struct RoutePoint {
        double latitude = 0;
        double longitude = 0;
    };
    using Route = std::vector<RoutePoint>;
    void DrawRoutes(std::vector<Route> routes);
    const std::vector<Route>& Routes() const { return routes_; }
    void CopyTrackFrom(const CMapCtrl& other);
    // The area the page shows, in degrees, asked of its "VisibleBounds"; `answer` gets it
    // later, or nothing where no page is loaded or the page cannot tell (it then may not come
    // at all: a page without the function ends the call silently).
    struct VisibleArea {
        double south = 0;
        double west = 0;
        double north = 0;
        double east = 0;
    };
    void AskVisibleArea(std::function<void(std::optional<VisibleArea>)> answer);
    size_t IndexAt(unsigned ms) const;

    const std::vector<DataItem>& Points() const { return points_; }
    size_t Current() const { return current_; }
    int Mode() const { return contentMode_; }
    const QString& Address() const { return address_; }
    bool BrowserCreated() const { return browserCreated_; }
    bool Loaded() const { return loaded_; }
    bool Offline() const { return offline_; }
    bool Requested() const { return requested_; }
    bool HasNoGpsPicture() const { return noGpsPicture_; }
    bool BrowserShown() const { return browserShown_ != 0; }
    const CSkinBitmap* PictureAt(int index) const;
    SimpleBrowser* Browser() const { return browser_; }

    // Whether the platform reports an Internet connection. Tests put their own answer in;
    // an empty function brings back the platform's.
    static bool IsConnected();
    static void SetConnectionProbe(std::function<bool()> probe);

    // Set by the skin ("drawline"): draw the whole track and clear it through the page.
    bool drawLine = false;
    // Set by the player while a recording is open.
    bool hasRecording = false;
    // Set by the player while the open recording's telemetry is still being read: a track
    // without points then only has no fix yet, so the "no GPS" picture waits until the read
    // has finished without one.
    void SetTelemetryPending(bool pending);
    bool TelemetryPending() const { return telemetryPending_; }

signals:
    // The user clicked route `route` of DrawRoutes; `point` is its point nearest the click.
    void RouteClicked(int route, int point);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void DrawTrackOnNewPage();
    void OnBrowserViewMade(bool made);
    void PostLoadRequest();
    void OnLoadRequest();
    void OnBrowserNotify(const SimpleBrowserNotify& record);
    void OnTimer();
    void ShowBrowser(bool show);
    // An open recording whose read is through without a fix, on a map with a "no GPS" picture.
    bool ShowsNoGps() const;
    void PlaceBrowser();
    void CallPage(const QString& name, const QStringList& values);
    static QString Number(double value);

    QPointer<SimpleBrowser> browser_;
    size_t current_ = 0;
    int contentMode_ = kNoContent;
    QString address_;
    QString html_;
    bool browserCreated_ = false;
    bool loaded_ = false;
    bool offline_ = false;
    bool noGpsPicture_ = false;
    bool requested_ = false;
    bool telemetryPending_ = false;
    bool loadRequestQueued_ = false;
    int browserShown_ = 0;
    std::array<SkinBitmapPtr, 3> pictures_;
    std::vector<DataItem> points_;
    QStringList pageCurrent_;  // the position the page was last asked to show
    std::vector<Mark> marks_;
    std::vector<Route> routes_;
    std::unordered_set<int32_t> times_;  // the times of points_, for the duplicate check
    CWindowTimers timers_;
};
