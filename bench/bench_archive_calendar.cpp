// Opening the archive by days against opening the demo card, side by side in one run and one
// viewer window. The demo card is written into a temporary folder and imported by the tool into
// a temporary archive. One round of each, alternating:
//   card:    the folder window (browse, scan, list, "play") until the main list holds the card
//            and its first recording plays;
//   archive: key A's command (the index opened, the days read, the calendar shown), then a
//            click on the calendar's newest day until the main list holds that day and its
//            first recording plays.
// Printed: the median of each, the calendar alone, and their ratio against the limit of 1.5;
// the exit status is 1 when the archive is slower than that. TARK_BENCH_ROUNDS sets the
// rounds (default 7). The web engine starts with the archive window's map in the first round;
// the medians leave that once-per-process start out.
#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "archive_browser/archive_dlg.h"
#include "archive_browser/archive_view.h"
#include "bench_media_common.h"
#include "bench_viewer_support.h"
#include "controls/calendar_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "demo_card.h"
#include "folders/open_dlg.h"
#include "foundation/settings_backend.h"
#include "password/password_hash.h"
#include "platform/browse_for_folder.h"
#include "platform/message_box.h"
#include "playback/vrk_player.h"
#include "skin/control_kind_table.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/web_engine_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLimit = 1.5;

// Map tiles and every other outside request are stopped.
class OfflineRequests : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("file") && scheme != QLatin1String("data") &&
            scheme != QLatin1String("qrc") && scheme != QLatin1String("about")) {
            info.block(true);
        }
    }
};

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return done();
}

void ClickControl(CSkinDialog& dialog, const char* name) {
    const uint32_t id = dialog.Skin()->FindControlId(kSkinImgButton, QString::fromLatin1(name));
    SendMessage(&dialog, WM_COMMAND, MakeWParam(id, BN_CLICKED),
                PointerToLParam(dialog.FindControl(kSkinImgButton, QString::fromLatin1(name))));
}

CSkinListCtrl* ListOf(CSkinDialog& dialog) {
    return qobject_cast<CSkinListCtrl*>(
        dialog.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Waits until the list holds `count` items and the first of them plays.
bool ListedAndPlaying(CTARK810Dlg& window, int count) {
    CSkinListCtrl* list = ListOf(window);
    return SpinUntil(
        [&] {
            return list != nullptr && list->GetItemCount() == count && !window.Filling() &&
                   window.Player() != nullptr &&
                   window.Player()->GetState() == CVrkPlayer::kPlaying;
        },
        60000);
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    PrepareWebEngine();
    BenchApplication();
    CTARK810App::RegisterControlKinds();
    SetPasswordHashCost(PasswordHashCost::MinimumForTests);
    CMapCtrl::SetConnectionProbe([] { return true; });
    // The engine is started as the tests start it, and reaches no outside host: the archive's
    // map draws its routes without tiles.
    OfflineRequests offline;
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&offline);
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });

    QTemporaryDir data;
    const QString card = data.path() + QStringLiteral("/card");
    const QString archive = data.path() + QStringLiteral("/archive");
    DemoCardSpec spec;
    spec.root = card.toStdString();
    DemoCardResult written;
    std::string error;
    if (!WriteDemoCard(spec, &written, &error)) {
        std::fprintf(stderr, "cannot write the demo card: %s\n", error.c_str());
        return 2;
    }
    QProcess import;
    import.start(QStringLiteral(TARK_TOOL),
                 {QStringLiteral("import"), card, QStringLiteral("--archive"), archive});
    if (!import.waitForFinished(300000) || import.exitCode() != 0) {
        std::fprintf(stderr, "the import failed: %s\n", import.readAllStandardError().constData());
        return 2;
    }
    SetBrowseForFolderHandler([card](const BrowseForFolderRequest&) { return QString(card); });

    BenchProgram program;
    if (!program.Ok()) {
        std::fprintf(stderr, "no built viewer program folder\n");
        return 2;
    }
    SettingsBackend::Shared().WriteText(SettingsRoot::CurrentUser,
                                        u"Software\\Tark\\TARK810 Viewer\\Archive", u"Folder",
                                        archive.toStdU16String());
    auto window = std::make_unique<CTARK810Dlg>(program.Executable());
    AnswerPasswordWindows();
    window->InitDialog();
    if (!window->Ready()) {
        std::fprintf(stderr, "the window did not start\n");
        return 2;
    }
    window->show();
    SpinUntil([] { return false; }, 1500);  // the maps' pages and the first paint

    const int count = written.recordings;
    const char* roundsText = std::getenv("TARK_BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText != nullptr ? std::atoi(roundsText) : 7);
    std::vector<double> cardMs;
    std::vector<double> archiveMs;
    std::vector<double> calendarMs;
    for (int round = 0; round < rounds; ++round) {
        window->OnStop();
        // The card through the folder window.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* open = dynamic_cast<COpenDlg*>(QApplication::activeModalWidget());
            if (open == nullptr || open->Skin() == nullptr) {
                return;
            }
            CSkinListCtrl* found = ListOf(*open);
            if (found != nullptr && found->GetItemCount() == count) {
                answer.stop();
                ClickControl(*open, "play");
            }
        });
        answer.start(1);
        auto start = Clock::now();
        ClickControl(*window, "open");
        if (!ListedAndPlaying(*window, count)) {
            std::fprintf(stderr, "the card did not play\n");
            return 2;
        }
        cardMs.push_back(Ms(Clock::now() - start));

        // The archive by days: key A's command, then the newest day.
        window->OnStop();
        if (CArchiveDlg* shown = window->ArchiveView()->Window()) {
            shown->hide();
        }
        start = Clock::now();
        window->OnArchive();
        CArchiveDlg* days = window->ArchiveView()->Window();
        CCalendarCtrl* calendar = days != nullptr ? days->Calendar() : nullptr;
        if (calendar == nullptr || calendar->Model().days.empty()) {
            std::fprintf(stderr, "the archive's calendar shows no day\n");
            return 2;
        }
        QCoreApplication::processEvents();  // the calendar painted
        calendarMs.push_back(Ms(Clock::now() - start));
        const int64_t day = calendar->Model().days.rbegin()->first;
        const QPoint at = calendar->DayRect(day).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, calendar->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(calendar, &press);
        if (!ListedAndPlaying(*window, count)) {
            std::fprintf(stderr, "the archive's day did not play\n");
            return 2;
        }
        archiveMs.push_back(Ms(Clock::now() - start));
    }
    const double cardMedian = Median(cardMs);
    const double archiveMedian = Median(archiveMs);
    const double ratio = cardMedian > 0 ? archiveMedian / cardMedian : 0;
    std::printf("rounds %d, %d recordings\n", rounds, count);
    std::printf("open the demo card     %8.1f ms\n", cardMedian);
    std::printf("open the archive's day %8.1f ms (the calendar shown %.1f ms)\n", archiveMedian,
                Median(calendarMs));
    std::printf("ratio %.2f (at most %.1f)\n", ratio, kLimit);
    std::fflush(stdout);
    _exit(ratio <= kLimit ? 0 : 1);
}
