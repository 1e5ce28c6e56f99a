/*
 * Ties the archive window to the main window's list and player. Open() creates the window when
 * there is none and has Refresh() read the archive anew each time. Choosing days goes through
 * ListDays(), which refills the host's list and plays once it is filled, and then draws the
 * routes. A click on a route is resolved by CArchiveDays::TargetOf() and either plays a listed
 * recording or lists its day first; the remembered day range helps to decide which. The host's
 * callbacks may be unset, so each is tested before it is called.
 */
#include "archive_browser/archive_view.h"

#include "archive_browser/archive_dlg.h"
#include "controls/calendar_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "foundation/settings_backend.h"
#include "platform/message_box.h"
#include "recordings/sort_string_array.h"
#include "skin/skin.h"
#include "telemetry/map_ctrl.h"

namespace {

QString DateText(int64_t day) {
    const CivilDate date = DateOfDayNumber(day);
    return QString::asprintf("%04d-%02d-%02d", date.year, date.month, date.day);
}

}  // namespace

CArchiveView::CArchiveView(ArchiveViewHost host, QString descriptionName)
    : host_(std::move(host)), descriptionName_(std::move(descriptionName)) {}

// The owner widget may have destroyed the window already; the QPointer is then null and the delete
// does nothing.
CArchiveView::~CArchiveView() {
    // The window reports to this view; it goes with it.
    delete window_.data();
}

QString CArchiveView::FolderSetting() {
    std::u16string folder;
    // A setting that is stored but empty counts as none, so the default folder below is used.
    if (SettingsBackend::Shared().ReadText(SettingsRoot::CurrentUser,
                                           u"Software\\Tark\\TARK810 Viewer\\Archive", u"Folder",
                                           folder) &&
        !folder.empty()) {
        return QString::fromStdU16String(folder);
    }
    // Without HOME the default is relative to the current directory: "./Videos/TARK810".
    const QByteArray home = qgetenv("HOME");
    return QString::fromLocal8Bit(home.isEmpty() ? QByteArray(".") : home) +
           QStringLiteral("/Videos/TARK810");
}

CArchiveDlg* CArchiveView::Window() const {
    return window_.data();
}

bool CArchiveView::Available() const {
    SkinRootProps props;
    return CSkin::Describe(descriptionName_, props);
}

// The skin's wording goes before the built-in one, which serves when the window is missing or the
// skin's text is empty. Wording for the list notes needs the same %1 to %3 places as the fallback,
// since ListDays() fills them in.
QString CArchiveView::Text(const char* key, const QString& fallback) const {
    const QString text =
        window_ != nullptr ? window_->FindText(QString::fromLatin1(key)) : QString();
    return text.isEmpty() ? fallback : text;
}

void CArchiveView::Open() {
    if (!Available()) {
        MessageBox(host_.window, QString::fromLatin1(kNoViewText), QString(),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Later openings reuse the window, which was merely hidden. If it was destroyed meanwhile, the
    // QPointer is null and a new one is made.
    if (window_ == nullptr) {
        window_ = new CArchiveDlg(descriptionName_, host_.window);
        if (!window_->InitDialog()) {
            // Its box said so; a window without its description is no use the next time.
            window_->deleteLater();
            // deleteLater() leaves the object alive until the event loop runs, so the pointer is
            // cleared at once to keep the next Open() from reusing it.
            window_ = nullptr;
            return;
        }
        if (CCalendarCtrl* calendar = window_->Calendar()) {
            // The window is the context object of both connections, so they end with it.
            QObject::connect(calendar, &CCalendarCtrl::DaysChosen, window_,
                             [this](qint64 first, qint64 last) { OnDaysChosen(first, last); });
        }
        if (CMapCtrl* map = window_->Map()) {
            QObject::connect(map, &CMapCtrl::RouteClicked, window_,
                             [this](int route, int point) { OnRouteClicked(route, point); });
        }
    }
    Refresh();
    window_->show();
}

// Needs `window_` to be set, which Open() sees to before calling.
void CArchiveView::Refresh() {
    CCalendarCtrl* calendar = window_->Calendar();
    std::string sentence;
    const QString folder = host_.folder ? host_.folder() : FolderSetting();
    const bool opened = days_.Open(folder.toStdString(), &sentence);
    const std::map<int64_t, bool> days = opened ? days_.Days() : std::map<int64_t, bool>();
    if (!opened) {
        window_->SetNote(QString::fromStdString(sentence));
    } else if (days.empty()) {
        window_->SetNote(QString::fromStdString(days_.EmptySentence()));
    } else if (listedLast_ < listedFirst_) {
        // Shown until a range has been listed, as the fields start at 0 and -1. After that the
        // note about the listed days stays.
        window_->SetNote(Text("archive_choose",
                              QStringLiteral("Choose a day: days with recordings are lit, those "
                                             "with an event recording marked.")));
    }
    if (calendar != nullptr) {
        // With a day already chosen, the calendar stays on its month. Otherwise it turns to the
        // month of the newest day, which is the last key of the sorted map.
        const bool nothingChosen = calendar->Model().lastChosen == kNoCalendarDay;
        calendar->SetDays(days);
        if (nothingChosen && !days.empty()) {
            calendar->ShowMonth(CalendarMonth::Of(days.rbegin()->first));
        }
    }
    // Routes drawn at an earlier opening would stand for recordings that this archive does not
    // offer.
    if (!opened || days.empty()) {
        if (CMapCtrl* map = window_->Map()) {
            map->DrawRoutes({});
        }
    }
}

void CArchiveView::OnDaysChosen(int64_t first, int64_t last) {
    if (!days_.IsOpen()) {
        return;
    }
    ListDays(first, last, QString(), 0);
    if (CMapCtrl* map = window_ != nullptr ? window_->Map() : nullptr) {
        std::vector<CMapCtrl::Route> routes;
        // Each route is passed on in the order of LoadRoutes(), even one without points. The
        // numbers the map reports on a click are used as indices in TargetOf(), so skipping a
        // route or point here would make clicks find the wrong recording.
        for (const ArchivedRoute& route : days_.LoadRoutes(first, last)) {
            CMapCtrl::Route points;
            points.reserve(route.track.size());
            for (const TrackPoint& point : route.track) {
                points.push_back({point.latitude, point.longitude});
            }
            routes.push_back(std::move(points));
        }
        map->DrawRoutes(std::move(routes));
    }
}

void CArchiveView::OnRouteClicked(int route, int point) {
    // Tested before the casts to size_t, which would turn -1 into a huge index.
    if (route < 0 || point < 0) {
        return;
    }
    const std::optional<ArchiveRouteTarget> target =
        days_.TargetOf(static_cast<size_t>(route), static_cast<size_t>(point));
    if (!target) {
        return;
    }
    const QString path = QString::fromStdString(target->path);
    CSortStringArray* recordings = host_.recordings ? host_.recordings() : nullptr;
    // The day range alone does not settle it: the main list may have been filled with other
    // recordings since, so the path has to be in it as well.
    const bool listed = target->day >= listedFirst_ && target->day <= listedLast_ &&
                        recordings != nullptr && recordings->contains(path);
    if (listed) {
        Play(path, target->offsetMs);
    } else {
        // Lists that one day and plays once the list is filled. The routes loaded for the map are
        // left as they are, so further clicks on them still resolve.
        ListDays(target->day, target->day, path, target->offsetMs);
    }
}

void CArchiveView::ListDays(int64_t first, int64_t last, const QString& play, int64_t offsetMs) {
    const std::vector<std::string> paths = days_.RecordingsOf(first, last);
    CSortStringArray* recordings = host_.recordings ? host_.recordings() : nullptr;
    // Tested before anything is cleared, so a choice without recordings leaves the main list and
    // the remembered range as they were.
    if (paths.empty() || recordings == nullptr || !host_.fillList) {
        if (window_ != nullptr) {
            window_->SetNote(
                Text("archive_none", QStringLiteral("No recordings on the days chosen.")));
        }
        return;
    }
    recordings->clear();
    for (const std::string& path : paths) {
        recordings->push_back(QString::fromStdString(path));
    }
    // RecordingsOf() gives nothing for a reversed range, so from here on the last day is not
    // before the first, which is how Refresh() knows that something is listed.
    listedFirst_ = first;
    listedLast_ = last;
    if (window_ != nullptr) {
        const QString count = QString::number(paths.size());
        window_->SetNote(first == last
                             ? Text("archive_day", QStringLiteral("%1 recordings on %2"))
                                   .arg(count, DateText(first))
                             : Text("archive_range", QStringLiteral("%1 recordings from %2 to %3"))
                                   .arg(count, DateText(first), DateText(last)));
    }
    // Playing waits for the host's callback, because Play() looks for its item in the filled list.
    // The path and offset are captured by value, as this call may have returned by then.
    host_.fillList([this, play, offsetMs] { Play(play, offsetMs); });
}

void CArchiveView::Play(const QString& play, int64_t offsetMs) {
    CSkinListCtrl* list = host_.list ? host_.list() : nullptr;
    CSortStringArray* recordings = host_.recordings ? host_.recordings() : nullptr;
    if (list == nullptr || recordings == nullptr || list->GetItemCount() == 0 || !host_.playItem) {
        return;
    }
    int item = 0;
    if (!play.isEmpty()) {
        // List items carry an index into the recordings, which need not equal their row: recording
        // 7 may stand in row 2. A path that is not found gives -1, the loop does not run and
        // nothing is played.
        const int recording = static_cast<int>(recordings->indexOf(play));
        item = -1;
        for (int i = 0; recording >= 0 && i < list->GetItemCount(); ++i) {
            if (list->GetItemValue(i) == recording) {
                item = i;
                break;
            }
        }
        if (item < 0) {
            return;
        }
    }
    // Playing comes first, because the seek acts on the recording on screen and would otherwise
    // move the previous one. An offset of 0 needs no seek.
    host_.playItem(item);
    if (offsetMs > 0 && host_.seek) {
        host_.seek(static_cast<int32_t>(offsetMs));
    }
}
