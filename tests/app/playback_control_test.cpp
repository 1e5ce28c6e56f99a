// The main window driving real playback: the default skin as built, a generated memory card,
// real media pipelines, the real displays and maps on the web engine, all off screen.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window_values.h"
#include "app/playback_note.h"
#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "controls/bitmap_slider.h"
#include "controls/img_button.h"
#include "controls/skin_list_ctrl.h"
#include "controls/trip_timeline.h"
#include "controls/vrk_viewer.h"
#include "demo_card.h"
#include "folders/open_dlg.h"
#include "password/password_hash.h"
#include "platform/browse_for_folder.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "playback/channel_graph.h"
#include "playback/graph_core.h"
#include "playback/gst_support.h"
#include "playback/vrk_player.h"
#include "playback_test_support.h"
#include "recordings/file_name_bytes.h"
#include "skin/control_kind_table.h"
#include "skin/skin_pack_reader.h"
#include "skin/skin_pack_writer.h"
#include "skin/skin_resources.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/speed_ctrl.h"
#include "telemetry/web_engine_setup.h"
#include "trip_view/trip_summary_dlg.h"
#include "trip_view/trip_view.h"
#include "viewer_fixture.h"

namespace {

// The trip offsets expected further down are multiples of this length: the second recording starts
// 3000 ms into its trip and the sixth, the event, 15000 ms. A change here has to be carried
// through to those numbers.
constexpr int kRecordingMs = 3000;
// The longest a wait may take before its test fails. The loading of a map page gets its own,
// longer limit below.
constexpr int kSettleMs = 8000;
constexpr int kMapLoadMs = 20000;
// How far a paused position may lie from where it was asked to go (a frame and some).
constexpr int kSeekToleranceMs = 120;

// The condition never holds, so the event loop runs for the full time. A plain sleep would not do:
// posted seek requests, timers and paint events are handled only while the loop turns.
void Spin(int ms) {
    SpinUntil([] { return false; }, ms);
}

// Runs `script` on the map's page and returns its answer as text; empty without a page or an
// answer within five seconds.
QString RunOnPage(CMapCtrl& map, const QString& script) {
    auto* view = map.findChild<QWebEngineView*>();
    if (view == nullptr) {
        return QString();
    }
    QString answer;
    // The page answers later, through the event loop. The flag is kept apart from the text because
    // an empty answer is a valid one and must end the wait as well.
    bool answered = false;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        answer = value.toString();
        answered = true;
    });
    SpinUntil([&] { return answered; }, 5000);
    return answer;
}

// Mean of red, green and blue over a picture, every fourth pixel.
double MeanLevel(const QImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            sum += qRed(p) + qGreen(p) + qBlue(p);
            ++count;
        }
    }
    // Each counted pixel adds three channels, hence the 3; the result lies between 0 and 255. A
    // picture without pixels gives 0 instead of a division by zero.
    return count > 0 ? sum / (3.0 * count) : 0.0;
}

// The contrast ratio of two colours (0x00BBGGRR) as the web's accessibility guidelines define it.
double ContrastRatio(uint32_t first, uint32_t second) {
    // Red is in the lowest byte, so shifting by 8 * i visits red, green and blue in the order of
    // the weights. Each channel is made linear before it is weighted, because stored colour values
    // are not proportional to light.
    const auto luminance = [](uint32_t colour) {
        double sum = 0;
        const double weights[] = {0.2126, 0.7152, 0.0722};  // red, green, blue
        for (int i = 0; i < 3; ++i) {
            const double c = ((colour >> (8 * i)) & 0xFF) / 255.0;
            sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    // The brighter colour always goes on top, so the order of the arguments does not matter and
    // the result is at least 1. White on black gives 1.05 / 0.05 = 21.
    return a > b ? a / b : b / a;
}

// What the map's page shows: the points of its track line and whether the whole line is in
// view; -1 before the page answered.
struct PageTrack {
    // Stays at -1 when no answer came, which a test can tell from the 0 of a page that answered
    // but has no track.
    int points = -1;
    bool inView = false;
};

PageTrack TrackOnPage(CMapCtrl& map) {
    PageTrack track;
    auto* view = map.findChild<QWebEngineView*>();
    if (view == nullptr) {
        return track;
    }
    bool answered = false;
    view->page()->runJavaScript(
        QStringLiteral("tarkTrack === null ? [0, false] : [tarkTrack.getLatLngs().length, "
                       "tarkMap.getBounds().contains(tarkTrack.getBounds())]"),
        [&](const QVariant& value) {
            const QVariantList list = value.toList();
            // A script that fails does not return the pair. The fields then keep their starting
            // values, while the wait still ends because an answer of some kind arrived.
            if (list.size() == 2) {
                track.points = list[0].toInt();
                track.inView = list[1].toBool();
            }
            answered = true;
        });
    SpinUntil([&] { return answered; }, 5000);
    return track;
}

// The player's messages and the seek requests as the window receives them, with the player's
// state and the call the window was in.
struct Entry {
    // As the tests use them, WM_APP + 1 reports a stop, + 2 a start, + 3 a pause with the position
    // in wParam, + 4 the position in lParam, and + 5 asks for a seek to lParam. Positions are in
    // milliseconds.
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    QString pTime;  // the playing time shown when the message arrived
};

// An event filter sees a message before the window does, so the clock text kept with an entry is
// the one from before that message took effect. The log removes itself from the window when it is
// destroyed, so it has to be declared after the window.
class MessageLog : public QObject {
public:
    explicit MessageLog(CTARK810Dlg& window) : window_(window) { window.installEventFilter(this); }
    ~MessageLog() override { window_.removeEventFilter(this); }

    std::vector<Entry> entries;

    int Count(UINT message) const {
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(),
                          [message](const Entry& e) { return e.message == message; }));
    }
    // Returns null when no such message has come. The pointer leads into the vector and is good
    // only until the next message is added, so callers read it at once and do not keep it while
    // the event loop turns.
    const Entry* Last(UINT message) const {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->message == message) {
                return &*it;
            }
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (CWindowMessage* m = CWindowMessage::From(event)) {
            // Other window messages are left out, which lets tests count entries and compare
            // neighbours without noise from painting or slider messages.
            if (watched == &window_ && m->message >= WM_APP + 1 && m->message <= WM_APP + 5) {
                auto* clock = qobject_cast<QLabel*>(
                    window_.FindControl(kSkinStatic, QStringLiteral("p_time")));
                entries.push_back(
                    {m->message, m->wParam, m->lParam, clock ? clock->text() : QString()});
            }
        }
        // The message is only noted; returning true would keep it from the window.
        return false;
    }

private:
    CTARK810Dlg& window_;
};

// Paint events of one control.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override {
        if (widget_ != nullptr) {
            widget_->removeEventFilter(this);
        }
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }

private:
    // Turns null if the widget is destroyed first, so the destructor does not touch a widget that
    // is gone.
    QPointer<QWidget> widget_;
};

class PlaybackControlTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(EnsureGstInitialised());
        // The static members outlive a run of the suite, so a card that is already there means the
        // files can be used again.
        if (card_ != nullptr) {
            return;
        }
        program_ = std::make_unique<QTemporaryDir>();
        MakeDefaultSkinProgramFolder(program_->path());
        // A fatal assertion in the helper returns only from the helper. Without this check the
        // set-up would go on with a program folder that is not complete.
        if (HasFatalFailure()) {
            return;
        }

        card_ = std::make_unique<QTemporaryDir>();
        DemoCardSpec spec;
        spec.root = (card_->path() + QStringLiteral("/card")).toStdString();
        spec.recordingMs = kRecordingMs;
        spec.width = 320;
        spec.height = 180;
        spec.fps = 15;
        DemoCardResult result;
        std::string error;
        ASSERT_TRUE(WriteDemoCard(spec, &result, &error)) << error;
        for (const std::string& file : result.files) {
            const QString name = QString::fromStdString(file);
            // Only front files are kept, because the list is given front files alone; the rear
            // file is expected to be found from the front one's name.
            if (name.endsWith(QStringLiteral("_F.mp4"))) {
                fronts_.push_back(CardRoot() + QStringLiteral("/") + name);
            }
        }
        // The recordings lie in different folders, so full paths would sort by folder first. The
        // file names begin with date and time, which makes their order the order of recording.
        std::sort(fronts_.begin(), fronts_.end(), [](const QString& a, const QString& b) {
            return QFileInfo(a).fileName() < QFileInfo(b).fileName();
        });
        // Five normal recordings, one event, two of the evening and one of parking. The tests
        // address them by these places, so another number would shift what they mean.
        ASSERT_EQ(fronts_.size(), 9u);

        // A front camera alone: no rear file beside it.
        QDir().mkpath(card_->path() + QStringLiteral("/single"));
        DemoRecordingSpec single;
        single.path =
            (card_->path() + QStringLiteral("/single/20260314_090000_F.mp4")).toStdString();
        single.durationMs = kRecordingMs;
        single.fps = 15;
        ASSERT_TRUE(WriteDemoRecording(single, &error)) << error;
        // The test of the second viewer needs it: with no rear file beside it, a viewer left over
        // from the recording before would be noticed.
        single_ = QString::fromStdString(single.path);

        // Half a minute of the drive, long enough for its track to show on the maps.
        QDir().mkpath(card_->path() + QStringLiteral("/long"));
        DemoRecordingSpec drive;
        drive.path = (card_->path() + QStringLiteral("/long/20260314_084000_F.mp4")).toStdString();
        drive.durationMs = 30000;
        drive.fps = 5;
        drive.driveOffsetMs = 60000;
        ASSERT_TRUE(WriteDemoRecording(drive, &error)) << error;
        drive_ = QString::fromStdString(drive.path);

        // As 4K cameras record: an H.265 front of 3840 x 2160 and a 1080p H.264 rear.
        std::vector<std::string> uhd;
        ASSERT_TRUE(WriteDemoUhdRecording(
            spec, (card_->path() + QStringLiteral("/uhd")).toStdString(), &uhd, &error))
            << error;
        // The first path written is the front recording, which is the one that goes into the list.
        uhd_ = QString::fromStdString(uhd.front());

        // A file that opens but has nothing to show, so no duration: sound alone. Its name
        // puts it second in a list with the card's first two recordings.
        QDir().mkpath(card_->path() + QStringLiteral("/sound"));
        soundOnly_ = card_->path() + QStringLiteral("/sound/20260314_083001_F.mp4");
        // The source ends by itself after 20 buffers. The file becomes readable only once the end
        // of the stream has passed through the muxer, which writes the index then, so the pipeline
        // has to run to its end and not just be stopped.
        ASSERT_TRUE(
            RunToEnd("audiotestsrc num-buffers=20 ! audioconvert ! avenc_aac ! mp4mux ! "
                     "filesink location=\"" +
                     soundOnly_.toStdString() + "\""));
    }

    // True only if the stream came to its proper end. An error, a description that cannot be
    // parsed, or ten seconds without either message all give false.
    static bool RunToEnd(const std::string& description) {
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        if (pipeline == nullptr) {
            g_clear_error(&error);
            return false;
        }
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Blocks this thread until one of the two messages arrives. A null result means that the
        // time ran out, which is why it is checked before its type is read.
        GstMessage* done = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool ok = done != nullptr && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
        if (done != nullptr) {
            gst_message_unref(done);
        }
        // A pipeline has to be brought back to the null state before its last reference goes. The
        // bus and the message are references of their own and are given back separately.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        return ok;
    }

    static void TearDownTestSuite() {}

    static QString CardRoot() { return card_->path() + QStringLiteral("/card"); }
    // The card's recordings in list order: five normal ones of the morning drive (the fourth
    // has its rear channel as a second track), the event, the evening's two and parking.
    static const std::vector<QString>& Fronts() { return fronts_; }
    static const QString& Single() { return single_; }
    static const QString& Drive() { return drive_; }
    static const QString& SoundOnly() { return soundOnly_; }
    static const QString& Uhd() { return uhd_; }

protected:
    void SetUp() override {
        // Settings are stored by company name, so taking the test's name for it keeps a value such
        // as the trip gap from reaching the next test.
        company_ =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteSettings();
        StoreText(company_, QString(), QStringLiteral("Signature"), HashPassword(u"abc"));
    }

    void TearDown() override { QDir::setCurrent(QDir::tempPath()); }

    // The path the window takes for its own executable. The settings are read from the file of the
    // same name with .xml, which is the one WriteSettings writes.
    QString Executable() const { return program_->path() + QStringLiteral("/viewer"); }

    void WriteSettings() {
        const QString text = DefaultSkinSettings(company_);
        QFile file(Executable() + QStringLiteral(".xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Makes `folder` a program folder whose skin pack is the built default pack with each
    // description (by its stored name) passed through `edit`; the executable path in it.
    QString EditedSkinProgramFolder(
        const QString& folder, const std::function<void(const std::u16string&, QString&)>& edit) {
        CSkinResources pack;
        CSkinPackReader reader(pack);
        EXPECT_EQ(reader.Read((program_->path() + QStringLiteral("/tark810.vrk")).toStdString()),
                  CSkinPackReader::kOk);
        CSkinPackWriter writer;
        for (const std::u16string& name : pack.DescriptionNames()) {
            QString text = QString::fromUtf16(pack.FindDescription(name));
            edit(name, text);
            EXPECT_TRUE(writer.AddDescription(name, text.toStdU16String()));
        }
        for (const std::u16string& name : pack.DocumentNames()) {
            EXPECT_TRUE(writer.AddDocument(name, pack.FindDocument(name)));
        }
        EXPECT_TRUE(writer.Write((folder + QStringLiteral("/tark810.vrk")).toStdString()));
        EXPECT_TRUE(QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"),
                                folder + QStringLiteral("/skin")));
        QString executable = folder + QStringLiteral("/viewer");
        QFile settings(executable + QStringLiteral(".xml"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(DefaultSkinSettings(company_).toUtf8());
        return executable;
    }

    // The window past its password, shown, with these recordings in its list.
    std::unique_ptr<CTARK810Dlg> StartedWindow(const std::vector<QString>& recordings,
                                               const QString& executable = QString()) {
        auto window =
            std::make_unique<CTARK810Dlg>(executable.isEmpty() ? Executable() : executable);
        {
            ModalScript script;
            EnterPassword(script, QStringLiteral("abc"));
            window->InitDialog();
        }
        EXPECT_TRUE(window->Ready());
        EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text.toStdString();
        EXPECT_NE(window->Player(), nullptr);
        window->Recordings().clear();
        for (const QString& path : recordings) {
            window->Recordings().push_back(path);
        }
        window->FillRecordingList();
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        return window;
    }

    // Runs the folder window from `button` of `window` with the card picked in its folder
    // browser; `inside` gets the window after its scan and ends it.
    static void WithFolderWindow(CTARK810Dlg& window, const char* button,
                                 const std::function<void(COpenDlg&)>& inside) {
        QString root = CardRoot();
        BrowseForFolderHandler previous =
            SetBrowseForFolderHandler([root](const BrowseForFolderRequest&) { return root; });
        {
            ModalScript script;
            script.Add([&](QWidget* modal) {
                auto* open = ModalOf<COpenDlg>(modal);
                if (open == nullptr) {
                    return false;
                }
                ClickButton(*open, QStringLiteral("select"));
                // The walk runs beside the window.
                EXPECT_TRUE(SpinUntil([open] { return !open->Scanning(); }, kSettleMs));
                inside(*open);
                return true;
            });
            ClickButton(window, QString::fromLatin1(button));
            EXPECT_TRUE(script.Done()) << "the folder window was opened";
        }
        SetBrowseForFolderHandler(previous);
    }

    static CSkinListCtrl* List(CTARK810Dlg& window) {
        return qobject_cast<CSkinListCtrl*>(
            window.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
    }
    static CGSensorGraph* Graph(CTARK810Dlg& window) {
        return dynamic_cast<CGSensorGraph*>(
            window.FindControl(kSkinGraph, QStringLiteral("gsensor")));
    }
    static CSpeedCtrl* Speed(CTARK810Dlg& window) {
        return dynamic_cast<CSpeedCtrl*>(window.FindControl(kSkinSpeed, QStringLiteral("speed")));
    }
    static CMapCtrl* Map(CTARK810Dlg& window) {
        return qobject_cast<CMapCtrl*>(window.FindControl(kSkinMap, QStringLiteral("trace_map")));
    }
    // Null while the main window has no map window. Tests check this before they use the result.
    static CMapCtrl* BigMap(CTARK810Dlg& window) {
        return window.MapWindow() ? qobject_cast<CMapCtrl*>(window.MapWindow()->Map()) : nullptr;
    }
    static CBitmapSlider* Slider(CTARK810Dlg& window, const char* name) {
        return qobject_cast<CBitmapSlider*>(
            window.FindControl(kSkinSlider, QString::fromLatin1(name)));
    }
    // A missing label gives a text that no label shows, so a wrong control name cannot pass for an
    // empty display.
    static QString Text(CTARK810Dlg& window, const char* name) {
        auto* label =
            qobject_cast<QLabel*>(window.FindControl(kSkinStatic, QString::fromLatin1(name)));
        return label != nullptr ? label->text() : QStringLiteral("<none>");
    }
    // A missing control counts as not shown. Qt calls a control visible only if its parents are
    // too, so this also needs the window itself to be shown.
    static bool Shown(CTARK810Dlg& window, int kind, const char* name) {
        QWidget* control = window.FindControl(kind, QString::fromLatin1(name));
        return control != nullptr && control->isVisible();
    }
    // Setting the position alone would move the slider without the window hearing of it. The
    // message carries the control's number and the new position, as a move by the user does, and
    // SendMessage returns after the window has handled it.
    static void MoveSlider(CTARK810Dlg& window, const char* name, int position) {
        const uint32_t id = window.Skin()->FindControlId(kSkinSlider, QString::fromLatin1(name));
        ASSERT_NE(id, 0u) << name;
        Slider(window, name)->SetPos(position);
        SendMessage(&window, WM_SLIDER_MOVED, id, position);
    }
    static bool Blank(CSpeedCtrl& speed) {
        const auto digits = speed.Digits();
        return digits[0] == CSpeedCtrl::kBlankCell && digits[1] == CSpeedCtrl::kBlankCell &&
               digits[2] == CSpeedCtrl::kBlankCell;
    }

    // Turns the event loop until the telemetry of the open recording is all in the displays.
    static bool TelemetryRead(CTARK810Dlg& window) {
        return SpinUntil([&] { return !window.Player()->IsReadingTelemetry(); }, kSettleMs);
    }

    // Plays list item `item` and waits for its telemetry and its first position report past
    // `ms`.
    static void PlayUntil(CTARK810Dlg& window, MessageLog& log, int item, int ms) {
        window.OnListDoubleClick(item, 0);
        ASSERT_EQ(window.Player()->GetState(), CVrkPlayer::kPlaying);
        ASSERT_TRUE(TelemetryRead(window));
        ASSERT_TRUE(SpinUntil(
            [&] {
                const Entry* last = log.Last(WM_APP + 4);
                return last != nullptr && last->lParam >= ms;
            },
            kSettleMs));
    }

    // Copies of the card's recordings `indexes` (with their rear files) into `folder`, by
    // their own names; their paths in list order.
    static std::vector<QString> CopyRecordings(const QString& folder,
                                               const std::vector<int>& indexes) {
        std::vector<QString> copies;
        for (int index : indexes) {
            const QString front = Fronts()[static_cast<size_t>(index)];
            QString rear = front;
            rear.replace(QStringLiteral("_F.mp4"), QStringLiteral("_R.mp4"));
            for (const QString& file : {front, rear}) {
                if (QFile::exists(file)) {
                    EXPECT_TRUE(QFile::copy(
                        file, folder + QStringLiteral("/") + QFileInfo(file).fileName()));
                }
            }
            copies.push_back(folder + QStringLiteral("/") + QFileInfo(front).fileName());
        }
        return copies;
    }

    // Which rows are marked unreadable: every cell in the mark's colour, which reads on the
    // default skin's list.
    static void ExpectMarked(CTARK810Dlg& window, const std::vector<bool>& marked) {
        CSkinListCtrl* list = List(window);
        ASSERT_EQ(list->GetItemCount(), static_cast<int>(marked.size()));
        EXPECT_GE(ContrastRatio(window.UnreadableColour(), list->backColour), 4.5);
        for (int item = 0; item < list->GetItemCount(); ++item) {
            for (int column = 0; column < list->ColumnCount(); ++column) {
                EXPECT_EQ(list->GetItemColour(item, column) == window.UnreadableColour(),
                          marked[static_cast<size_t>(item)])
                    << "row " << item << " column " << column;
            }
        }
    }

    // What the file source of the playing recording (its front file's graph, or the rear
    // file's) posts when the system fails a read (an input/output error of the card).
    static void PostReadError(CVrkPlayer& player, int graph = 0) {
        ASSERT_NE(player.Graph(graph), nullptr);
        ASSERT_NE(player.Graph(graph)->Core(), nullptr);
        GstElement* pipeline = player.Graph(graph)->Core()->Pipeline();
        ASSERT_NE(pipeline, nullptr);
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "file");
        ASSERT_NE(source, nullptr);
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                            "Could not read from resource.");
        gst_element_post_message(source,
                                 gst_message_new_error(GST_OBJECT(source), error,
                                                       "gstfilesrc.c(1): gst_file_src_fill (): "
                                                       "/GstPipeline:graph/GstFileSrc:file:\n"
                                                       "system error: Input/output error"));
        g_error_free(error);
        gst_object_unref(source);
    }

    static void PausedAt(CTARK810Dlg& window, int ms) {
        ClickButton(window, QStringLiteral("pause"));
        ASSERT_EQ(window.Player()->GetState(), CVrkPlayer::kPaused);
        MoveSlider(window, "play_slider", ms);
        QCoreApplication::processEvents();
    }

    QString company_;
    MessageBoxRecorder boxes_;

private:
    static inline std::unique_ptr<QTemporaryDir> program_;
    static inline std::unique_ptr<QTemporaryDir> card_;
    static inline std::vector<QString> fronts_;
    static inline QString single_;
    static inline QString drive_;
    static inline QString soundOnly_;
    static inline QString uhd_;
};

TEST_F(PlaybackControlTest, PlaysWithItsRearAndEveryDisplayFollowsThePosition) {
    auto window = StartedWindow(Fronts());
    MessageLog log(*window);
    auto* clock = window->FindControl(kSkinStatic, QStringLiteral("p_time"));
    ASSERT_NE(clock, nullptr);
    // Lets the first drawing of the new window pass before the counter is attached, so that only
    // repaints caused by playback are counted.
    Spin(100);
    PaintCounter clockPaints(clock);

    ClickButton(*window, QStringLiteral("play"));  // the selected first item
    CVrkPlayer* player = window->Player();
    ASSERT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(List(*window)->GetCurrentItem(), 0);
    EXPECT_EQ(window->CurrentFile(), Fronts()[0]);
    EXPECT_EQ(player->GetChannelCount(), 2) << "the rear file plays beside the front one";
    EXPECT_TRUE(player->IsViewerVisible(1));
    EXPECT_TRUE(player->isVisible());
    EXPECT_TRUE(Shown(*window, kSkinImgButton, "pause"));
    EXPECT_FALSE(Shown(*window, kSkinImgButton, "play"));
    EXPECT_EQ(Text(*window, "d_time"), QStringLiteral("00:00:03"));
    // The slider works in milliseconds of the recording, so its position can be compared directly
    // with a position report.
    EXPECT_EQ(Slider(*window, "play_slider")->GetRangeMax(), player->GetDuration());
    ASSERT_TRUE(TelemetryRead(*window));
    EXPECT_FALSE(window->GpsTrack().empty());
    EXPECT_GT(Graph(*window)->SampleCount(), 0);
    EXPECT_EQ(Graph(*window)->DurationMs(), player->GetDuration());
    // The last item is a closing one at the recording's end, so a single item would not yet mean
    // that a speed was read.
    EXPECT_GT(Speed(*window)->ItemCount(), 1);
    EXPECT_FALSE(Map(*window)->Points().empty());

    // 2100 ms lies safely in the third second of a recording of three. The clock has then shown
    // exactly 0, 1 and 2, which gives the two changes counted below.
    ASSERT_TRUE(SpinUntil(
        [&] {
            const Entry* last = log.Last(WM_APP + 4);
            return last != nullptr && last->lParam >= 2100;
        },
        kSettleMs));
    SaveScreenshot(*window, QStringLiteral("main_window_playing"));
    ClickButton(*window, QStringLiteral("pause"));
    ASSERT_EQ(player->GetState(), CVrkPlayer::kPaused);
    EXPECT_FALSE(Shown(*window, kSkinImgButton, "pause"));
    EXPECT_TRUE(Shown(*window, kSkinImgButton, "play"));

    // The clock: drawn again only when the whole second changes.
    const int reports = log.Count(WM_APP + 4);
    // The reports come far more often than the seconds change, which is what makes the paint count
    // below telling: drawing on each report would exceed it by a wide margin.
    EXPECT_GE(reports, 15);
    int changes = 0;
    // Neighbouring entries are compared, so the number of changes is the number of times the text
    // really became another one.
    for (size_t i = 1; i < log.entries.size(); ++i) {
        changes += log.entries[i].pTime != log.entries[i - 1].pTime ? 1 : 0;
    }
    EXPECT_EQ(changes, 2) << "00:00:00 -> 00:00:01 -> 00:00:02";
    // Two paints more than changes are allowed, for redraws that have nothing to do with the time,
    // such as those around the screenshot.
    EXPECT_LE(clockPaints.paints, changes + 2) << "after " << reports << " position reports";

    // The clock follows the pause report, which carries its position in wParam, while slider,
    // graph and speed are compared with the last position report. The two can differ by the time
    // since that report.
    const int position = static_cast<int>(log.Last(WM_APP + 3)->wParam);
    EXPECT_EQ(Text(*window, "p_time"), FormatClock(position / 1000));
    EXPECT_EQ(Graph(*window)->Cursor(),
              Graph(*window)->IndexAt(static_cast<unsigned>(log.Last(WM_APP + 4)->lParam)));
    EXPECT_EQ(Slider(*window, "play_slider")->GetPos(), log.Last(WM_APP + 4)->lParam);
    EXPECT_EQ(Speed(*window)->Current(),
              Speed(*window)->FindAt(static_cast<int>(log.Last(WM_APP + 4)->lParam)));
}

TEST_F(PlaybackControlTest, StopIsReportedInsideItAndSkipsReportThePosition) {
    auto window = StartedWindow({Fronts()[0], Fronts()[1]});
    MessageLog log(*window);
    PlayUntil(*window, log, 0, 300);

    log.entries.clear();
    // The first entry has to be the stop report. It was sent from within the click, so it is
    // already in the log here without waiting for the event loop.
    ClickButton(*window, QStringLiteral("stop"));
    ASSERT_FALSE(log.entries.empty()) << "the stopped report arrives before the stop returns";
    EXPECT_EQ(log.entries.front().message, WM_APP + 1);
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kStopped);
    EXPECT_FALSE(window->Player()->isVisible());
    EXPECT_EQ(List(*window)->GetCurrentItem(), -1);
    // The stop takes the permission to go on by itself away; the next start gives it back.
    EXPECT_FALSE(window->AutoAdvance());
    EXPECT_EQ(Graph(*window)->SampleCount(), 0);
    EXPECT_EQ(Speed(*window)->ItemCount(), 0);
    EXPECT_TRUE(window->GpsTrack().empty());
    EXPECT_EQ(Text(*window, "d_time"), QStringLiteral("00:00:00"));
    EXPECT_EQ(Text(*window, "p_time"), QStringLiteral("00:00:00"));
    EXPECT_EQ(Slider(*window, "play_slider")->GetRangeMax(), 0);
    // Time for a report that was still on its way or for a timer left running to show itself.
    Spin(300);
    EXPECT_EQ(log.Count(WM_APP + 4), 0) << "no reports after a stop";

    // Play again opens the selected recording anew.
    PlayUntil(*window, log, 0, 300);
    log.entries.clear();
    // The step is pressed while playing, so two messages are due in this order: the pause, then
    // the position after the step. The recording is a little past 300 ms here, and a second more
    // stays well inside its three.
    ClickButton(*window, QStringLiteral("forw_step"));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].message, WM_APP + 3);
    EXPECT_EQ(log.entries[1].message, WM_APP + 4);
    const int paused = static_cast<int>(log.entries[0].wParam);
    EXPECT_NEAR(log.entries[1].lParam, paused + 1000, kSeekToleranceMs);
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPaused);

    log.entries.clear();
    ClickButton(*window, QStringLiteral("rew_step"));
    ASSERT_EQ(log.entries.size(), 1u) << "already paused: only the position";
    EXPECT_EQ(log.entries[0].message, WM_APP + 4);
    // Back by the same second: from about 300 to 1300 and to 300 again. The slider is compared
    // with the reported position, not with the computed one, so the tolerance is needed only once.
    EXPECT_NEAR(log.entries[0].lParam, paused, kSeekToleranceMs);
    EXPECT_EQ(Slider(*window, "play_slider")->GetPos(), log.entries[0].lParam);
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPaused);
}

TEST_F(PlaybackControlTest, EndOfARecordingOpensTheNextUntilTheListEnds) {
    auto window = StartedWindow({Fronts()[4], Fronts()[5]});
    MessageLog log(*window);
    PlayUntil(*window, log, 0, 100);
    const int duration = static_cast<int>(window->Player()->GetDuration());
    PostMessage(window.get(), WM_APP + 5, 0, duration - 200);
    ASSERT_TRUE(SpinUntil([&] { return List(*window)->GetCurrentItem() == 1; }, kSettleMs));
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(window->CurrentFile(), Fronts()[5]);
    EXPECT_TRUE(window->AutoAdvance());
    ASSERT_TRUE(TelemetryRead(*window));
    EXPECT_GT(Graph(*window)->SampleCount(), 0) << "the next recording's telemetry";

    log.entries.clear();
    PostMessage(window.get(), WM_APP + 5, 0, duration - 200);
    ASSERT_TRUE(
        SpinUntil([&] { return window->Player()->GetState() == CVrkPlayer::kStopped; }, kSettleMs));
    EXPECT_EQ(List(*window)->GetCurrentItem(), -1);
    EXPECT_FALSE(window->AutoAdvance());
    EXPECT_FALSE(window->Player()->isVisible());
    EXPECT_EQ(Graph(*window)->SampleCount(), 0);
    EXPECT_EQ(Text(*window, "d_time"), QStringLiteral("00:00:00"));
    EXPECT_EQ(Text(*window, "p_time"), QStringLiteral("00:00:00"));
    EXPECT_TRUE(Shown(*window, kSkinImgButton, "play"));
    EXPECT_EQ(log.Count(WM_APP + 2), 0) << "nothing starts after the last recording";
    EXPECT_EQ(window->PlaybackNote(), nullptr) << "recordings played to their ends";
}

TEST_F(PlaybackControlTest, TheListKeepsThePlayingRowInViewAndReadable) {
    // More rows than the list shows: the card's recordings four times over.
    std::vector<QString> many;
    // Nine recordings four times are 36 rows, the last of which has index 35.
    for (int i = 0; i < 4; ++i) {
        many.insert(many.end(), Fronts().begin(), Fronts().end());
    }
    auto window = StartedWindow(many);
    MessageLog log(*window);
    CSkinListCtrl* list = List(*window);
    const int last = list->GetItemCount() - 1;
    // The whole cell has to lie in the visible area; a row cut off at the edge counts as out of
    // view.
    const auto inView = [list](int item) {
        const QRect row = list->visualRect(list->model()->index(item, 1));
        return list->viewport()->rect().contains(row);
    };
    ASSERT_FALSE(inView(last - 1)) << "the list is long enough";
    PlayUntil(*window, log, last - 1, 100);
    // Starting the row by hand may have scrolled to it. The list is put back to the top so that
    // the check at the end can only be met by the scrolling of the automatic advance.
    list->scrollToTop();
    ASSERT_FALSE(inView(last - 1));
    PostMessage(window.get(), WM_APP + 5, 0, window->Player()->GetDuration() - 200);
    ASSERT_TRUE(SpinUntil([&] { return list->GetCurrentItem() == last; }, kSettleMs));
    EXPECT_TRUE(inView(last)) << "the row that plays on its own is scrolled into view";

    // The default skin's colours: the playing row reads against the rows and the selection.
    EXPECT_EQ(list->currentTextColour, 0x4DB8FFu);
    for (uint32_t back : {list->backColour, list->selectionBackColour}) {
        // 4.5 to 1 is the least contrast the web accessibility guidelines accept for text of
        // normal size.
        EXPECT_GE(ContrastRatio(list->currentTextColour, back), 4.5) << std::hex << back;
    }
    SaveScreenshot(*window, QStringLiteral("main_window_list_advanced"));
}

// Played on its own after the one before, a recording that does not open is passed over: its
// row is marked, a note names it, and the next one plays. Chosen by hand it gives its box.
TEST_F(PlaybackControlTest, RecordingWithoutDurationIsPassedOverWithANote) {
    auto window = StartedWindow({Fronts()[0], SoundOnly(), Fronts()[1]});
    MessageLog log(*window);
    PlayUntil(*window, log, 0, 100);
    ASSERT_TRUE(SpinUntil([&] { return window->Player()->Viewer(0)->HasFrame(); }, kSettleMs));
    const int duration = static_cast<int>(window->Player()->GetDuration());
    log.entries.clear();
    PostMessage(window.get(), WM_APP + 5, 0, duration - 200);
    ASSERT_TRUE(SpinUntil([&] { return window->CurrentFile() == Fronts()[1]; }, kSettleMs));
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.Texts().front().toStdString();
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(List(*window)->GetCurrentItem(), 2);
    ExpectMarked(*window, {false, true, false});
    CPlaybackNote* note = window->PlaybackNote();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("This recording cannot be played and was passed over. "
                                           "Its file may be damaged:\n") +
                                QDir::toNativeSeparators(SoundOnly()));
    SaveScreenshot(*window, QStringLiteral("main_window_passed_over"));

    // Played by hand it gives the box, which names the file; nothing of the recording before
    // stays on the screen.
    window->OnListDoubleClick(1, 0);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes.front().text,
              QStringLiteral("The recording cannot be played. Its file may be damaged:\n\n") +
                  QDir::toNativeSeparators(SoundOnly()));
    EXPECT_EQ(boxes_.boxes.front().caption, QStringLiteral("File Error"));
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kStopped);
    EXPECT_EQ(List(*window)->GetCurrentItem(), -1) << "no row is marked as playing";
    EXPECT_FALSE(window->Player()->Viewer(0)->HasFrame());
    EXPECT_FALSE(window->Player()->isVisible());
    EXPECT_EQ(Graph(*window)->SampleCount(), 0);
    EXPECT_FALSE(note->isVisible()) << "the user went on from the note";
    window->OnListDoubleClick(2, 0);
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
}

// A trip whose middle recording was cut short (its file is a third of what it was): the trip
// plays on past it, with its prepared graphs, naming it once; at the end of the list one that
// does not open stops playback, also named in the note, never in a box.
TEST_F(PlaybackControlTest, TripPlaysOnPastADamagedRecording) {
    QTemporaryDir folder;
    const std::vector<QString> copies = CopyRecordings(folder.path(), {0, 1, 2, 3});
    ASSERT_EQ(copies.size(), 4u);
    for (int damaged : {1, 3}) {
        QFile file(copies[static_cast<size_t>(damaged)]);
        ASSERT_TRUE(file.resize(file.size() * 3 / 10));
    }
    auto window = StartedWindow(copies);
    MessageLog log(*window);
    CVrkPlayer* player = window->Player();
    PlayUntil(*window, log, 0, 100);
    PostMessage(window.get(), WM_APP + 5, 0, player->GetDuration() - 200);
    ASSERT_TRUE(SpinUntil([&] { return window->CurrentFile() == copies[2]; }, kSettleMs));
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    ExpectMarked(*window, {false, true, false, false});
    ASSERT_NE(window->PlaybackNote(), nullptr);
    EXPECT_EQ(window->PlaybackNote()->text().count(QFileInfo(copies[1]).fileName()), 1);

    PostMessage(window.get(), WM_APP + 5, 0, player->GetDuration() - 200);
    ASSERT_TRUE(SpinUntil([&] { return player->GetState() == CVrkPlayer::kStopped; }, kSettleMs));
    EXPECT_EQ(List(*window)->GetCurrentItem(), -1);
    ExpectMarked(*window, {false, true, false, true});
    const QString note = window->PlaybackNote()->text();
    EXPECT_TRUE(window->PlaybackNote()->isVisible());
    EXPECT_EQ(note.count(QFileInfo(copies[1]).fileName()), 1) << note.toStdString();
    EXPECT_EQ(note.count(QFileInfo(copies[3]).fileName()), 1) << note.toStdString();
    EXPECT_TRUE(boxes_.boxes.empty());

    // Played again, the trip goes straight from the first to the third, made ready.
    window->OnListDoubleClick(0, 0);
    EXPECT_FALSE(window->PlaybackNote()->isVisible());
    QString rear = copies[2];
    rear.replace(QStringLiteral("_F.mp4"), QStringLiteral("_R.mp4"));
    ASSERT_TRUE(SpinUntil([&] { return player->NextPrepared(copies[2], rear); }, kSettleMs));
    PostMessage(window.get(), WM_APP + 5, 0, player->GetDuration() - 200);
    ASSERT_TRUE(SpinUntil([&] { return window->CurrentFile() == copies[2]; }, kSettleMs));
    EXPECT_TRUE(player->LastOpenWasPrepared());
    EXPECT_FALSE(window->PlaybackNote()->isVisible()) << "nothing new to say";

    // Put back whole, it plays when chosen and loses its mark.
    ASSERT_TRUE(QFile::remove(copies[1]));
    ASSERT_TRUE(QFile::copy(Fronts()[1], copies[1]));
    window->OnListDoubleClick(1, 0);
    EXPECT_EQ(window->CurrentFile(), copies[1]);
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    ExpectMarked(*window, {false, false, false, true});
    EXPECT_EQ(List(*window)->GetItemColour(1, 0), List(*window)->textColour);
}

// The card pulled while it plays (its folder gone): the next recording is said to be no longer
// there, not damaged, and playback stops instead of passing over every recording after it.
TEST_F(PlaybackControlTest, ACardPulledWhilePlayingIsSaidToBeGone) {
    auto folder = std::make_unique<QTemporaryDir>();
    const QString card = folder->path() + QStringLiteral("/card");
    ASSERT_TRUE(QDir().mkpath(card));
    const std::vector<QString> copies = CopyRecordings(card, {0, 1, 2});
    auto window = StartedWindow(copies);
    MessageLog log(*window);
    CVrkPlayer* player = window->Player();
    PlayUntil(*window, log, 0, 100);
    ASSERT_TRUE(QDir(card).removeRecursively());
    PostMessage(window.get(), WM_APP + 5, 0, player->GetDuration() - 200);
    ASSERT_TRUE(SpinUntil([&] { return player->GetState() == CVrkPlayer::kStopped; }, kSettleMs));
    Spin(200);
    EXPECT_TRUE(boxes_.boxes.empty());
    ASSERT_NE(window->PlaybackNote(), nullptr);
    EXPECT_EQ(window->PlaybackNote()->text(),
              QStringLiteral("The recording is no longer there. Its file or the memory card was "
                             "removed:\n") +
                  QDir::toNativeSeparators(copies[1]));
    ExpectMarked(*window, {false, true, false});

    window->OnListDoubleClick(2, 0);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes.front().text,
              QStringLiteral("The recording is no longer there. Its file or the memory card was "
                             "removed:\n\n") +
                  QDir::toNativeSeparators(copies[2]));

    // Pulled in the middle of a recording, whose reads then fail: the same, for that one.
    ASSERT_TRUE(QDir().mkpath(card));
    const std::vector<QString> again = CopyRecordings(card, {0, 1});
    window->Recordings().clear();
    for (const QString& path : again) {
        window->Recordings().push_back(path);
    }
    window->FillRecordingList();
    PlayUntil(*window, log, 0, 300);
    ASSERT_TRUE(QDir(card).removeRecursively());
    PostReadError(*player);
    ASSERT_TRUE(SpinUntil([&] { return player->GetState() == CVrkPlayer::kStopped; }, kSettleMs));
    Spin(200);
    EXPECT_EQ(window->PlaybackNote()->text(),
              QStringLiteral("The recording is no longer there. Its file or the memory card was "
                             "removed:\n") +
                  QDir::toNativeSeparators(again[0]));
    ExpectMarked(*window, {true, false});
    EXPECT_EQ(List(*window)->GetCurrentItem(), -1);
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(PlaybackControlTest, NextAndPreviousMovePastARecordingThatDoesNotOpen) {
    auto window = StartedWindow({Fronts()[0], SoundOnly(), Fronts()[1]});
    QWidget* list = List(*window);
    list->setFocus();
    // Each failed try leaves no current item in the list, so the window has to remember by other
    // means where it stood. Without that, the next key would start from nowhere or try the same
    // broken file again.
    window->OnListDoubleClick(0, 0);
    ASSERT_EQ(List(*window)->GetCurrentItem(), 0);

    struct Step {
        std::function<void()> press;
        QString plays;  // empty: the broken recording, which gives its box
    };
    // The path through the three items is 1, 2, 1, 0, 1, 2, starting from 0. The broken one at
    // place 1 is met from both sides, by button and by key.
    const Step steps[] = {
        {[&] { ClickButton(*window, QStringLiteral("next_file")); }, QString()},
        {[&] { ClickButton(*window, QStringLiteral("next_file")); }, Fronts()[1]},
        {[&] { QTest::keyClick(list, Qt::Key_PageUp); }, QString()},
        {[&] { QTest::keyClick(list, Qt::Key_PageUp); }, Fronts()[0]},
        {[&] { QTest::keyClick(list, Qt::Key_PageDown); }, QString()},
        {[&] { QTest::keyClick(list, Qt::Key_PageDown); }, Fronts()[1]},
    };
    size_t boxes = 0;
    for (const Step& step : steps) {
        step.press();
        if (step.plays.isEmpty()) {
            // The expected count is raised here and stays the same in the other branch, so one
            // extra box at any step fails that step and those after it.
            EXPECT_EQ(boxes_.boxes.size(), ++boxes);
            EXPECT_EQ(List(*window)->GetCurrentItem(), -1);
            EXPECT_NE(window->Player()->GetState(), CVrkPlayer::kPlaying);
        } else {
            EXPECT_EQ(boxes_.boxes.size(), boxes) << "the broken one is not tried again";
            EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
            EXPECT_EQ(window->CurrentFile(), step.plays);
        }
    }
}

TEST_F(PlaybackControlTest, PlayWithoutSelectionTakesTheFirstAndAnEmptyListOpensTheFolder) {
    {
        auto window = StartedWindow({Fronts()[0], Fronts()[1]});
        // The started window has its first row selected. It is taken out of the selection here, so
        // the play button has nothing to go by.
        List(*window)->SelectItem(0, false);
        ASSERT_TRUE(List(*window)->GetSelectedItems().empty());
        ClickButton(*window, QStringLiteral("play"));
        EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
        EXPECT_EQ(List(*window)->GetCurrentItem(), 0);
        // Play while playing changes nothing.
        MessageLog log(*window);
        ClickButton(*window, QStringLiteral("play"));
        // Opening the recording again would begin with a stop, so the missing stop report shows
        // that playback was left alone.
        EXPECT_EQ(log.Count(WM_APP + 1), 0);
    }

    auto window = StartedWindow({});
    // With an empty list the play button has nothing to play and opens the folder window. The play
    // button in there closes it, fills the list and starts the first recording, which is checked
    // below.
    WithFolderWindow(*window, "play", [](COpenDlg& open) {
        EXPECT_EQ(open.Found().size(), static_cast<int>(Fronts().size()));
        ClickButton(open, QStringLiteral("play"));
    });
    EXPECT_EQ(window->LastFolder(), CardRoot().toStdU16String());
    EXPECT_EQ(List(*window)->GetItemCount(), static_cast<int>(Fronts().size()));
    EXPECT_EQ(List(*window)->GetCurrentItem(), 0);
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
}

TEST_F(PlaybackControlTest, PreviousAndNextStopAtTheEndsOfTheList) {
    auto window = StartedWindow({Fronts()[0], Fronts()[1], Fronts()[2]});
    MessageLog log(*window);
    window->OnListDoubleClick(0, 0);
    ASSERT_EQ(List(*window)->GetCurrentItem(), 0);

    log.entries.clear();
    ClickButton(*window, QStringLiteral("prev_file"));
    EXPECT_EQ(List(*window)->GetCurrentItem(), 0);
    EXPECT_EQ(log.Count(WM_APP + 1), 0) << "nothing before the first";

    ClickButton(*window, QStringLiteral("next_file"));
    // Changing the recording stops the playing one. If that stop were taken for the end of a
    // recording, the automatic advance would add another step and land on item 2.
    EXPECT_EQ(List(*window)->GetCurrentItem(), 1) << "the stop inside does not advance again";
    EXPECT_EQ(window->CurrentFile(), Fronts()[1]);
    // Exactly one stop and one start since the log was cleared: the click on the first recording's
    // previous button added neither.
    EXPECT_EQ(log.Count(WM_APP + 1), 1);
    EXPECT_EQ(log.Count(WM_APP + 2), 1);
    EXPECT_TRUE(window->AutoAdvance()) << "set again when playback starts";

    ClickButton(*window, QStringLiteral("next_file"));
    ASSERT_EQ(List(*window)->GetCurrentItem(), 2);
    log.entries.clear();
    ClickButton(*window, QStringLiteral("next_file"));
    EXPECT_EQ(List(*window)->GetCurrentItem(), 2);
    EXPECT_EQ(log.Count(WM_APP + 1), 0) << "nothing after the last";
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);

    ClickButton(*window, QStringLiteral("prev_file"));
    EXPECT_EQ(List(*window)->GetCurrentItem(), 1);
    EXPECT_EQ(window->CurrentFile(), Fronts()[1]);

    // A double-click outside the list's items does nothing.
    log.entries.clear();
    // Item 3 is one past the last of three, and -1 stands for no item. Both must be refused before
    // anything is stopped, so not a single message is logged.
    window->OnListDoubleClick(3, 0);
    window->OnListDoubleClick(-1, 0);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(PlaybackControlTest, SeekingWhilePausedStaysPausedAndMovesEveryDisplay) {
    auto window = StartedWindow({Fronts()[1]});
    MessageLog log(*window);
    PlayUntil(*window, log, 0, 200);
    ClickButton(*window, QStringLiteral("pause"));
    ASSERT_TRUE(SpinUntil([&] { return Map(*window)->Loaded(); }, kMapLoadMs))
        << "the small map's page";
    // The targets go forward, back and forward again, so a display that can only advance would
    // fail at 500.
    for (int target : {2000, 500, 2600}) {
        SCOPED_TRACE(target);
        MoveSlider(*window, "play_slider", target);
        Spin(50);  // the request is posted
        CVrkPlayer* player = window->Player();
        EXPECT_EQ(player->GetState(), CVrkPlayer::kPaused);
        EXPECT_TRUE(Shown(*window, kSkinImgButton, "play"));
        EXPECT_NEAR(player->GetPosition(), target, kSeekToleranceMs);
        // Slider and graph are held against the position the player reported, which may differ
        // from the target by about a frame, while the player itself is checked against the target
        // with a tolerance.
        EXPECT_EQ(Slider(*window, "play_slider")->GetPos(), log.Last(WM_APP + 4)->lParam);
        EXPECT_EQ(Graph(*window)->Cursor(),
                  Graph(*window)->IndexAt(static_cast<unsigned>(log.Last(WM_APP + 4)->lParam)));
        EXPECT_EQ(Speed(*window)->Current(), Speed(*window)->FindAt(target));
        EXPECT_EQ(Map(*window)->Current(), Map(*window)->IndexAt(static_cast<unsigned>(target)));
        // Whole seconds are shown, so 2600 reads as two seconds and 500 as zero.
        EXPECT_EQ(Text(*window, "p_time"), FormatClock(target / 1000));
    }

    // Ten seconds on from there is the end: the picture moves there too.
    CVrkViewer* front = window->Player()->Viewer(0);
    // Gives the paused picture of the last seek time to arrive. Taken too early, the copy could
    // hold an older picture, and its replacement would pass for the one at the end.
    Spin(200);
    const QImage before = front->Frame().copy();
    ClickButton(*window, QStringLiteral("forw_10"));
    // 2600 + 10000 is far beyond the 3000 ms of the recording, so the skip is cut to the duration,
    // and here exactly, without the usual tolerance.
    EXPECT_EQ(window->Player()->GetPosition(), window->Player()->GetDuration());
    EXPECT_TRUE(SpinUntil([&] { return front->Frame() != before; }, kSettleMs))
        << "the picture of 2.6 s stays on the screen";
}

TEST_F(PlaybackControlTest, SecondViewerShowsOnlyForTwoChannels) {
    auto window = StartedWindow({Fronts()[0], Single()});
    window->OnListDoubleClick(0, 0);
    CVrkPlayer* player = window->Player();
    // Both viewers exist from the start and remain for a single camera. Only the visibility of the
    // second one follows the number of channels.
    ASSERT_EQ(player->GetViewerCount(), 2);
    EXPECT_EQ(player->GetChannelCount(), 2);
    EXPECT_TRUE(player->IsViewerVisible(1));

    ClickButton(*window, QStringLiteral("next_file"));
    ASSERT_EQ(window->CurrentFile(), Single());
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(player->GetChannelCount(), 1);
    EXPECT_FALSE(player->IsViewerVisible(1));

    ClickButton(*window, QStringLiteral("prev_file"));
    EXPECT_TRUE(player->IsViewerVisible(1));
}

// A 4K H.265 front with its 1080p H.264 rear plays like any recording: each viewer gets
// pictures of its own size, and a capture still holds the whole 4K frame.
TEST_F(PlaybackControlTest, FourKH265FrontPlaysWithItsRear) {
    auto window = StartedWindow({Uhd()});
    window->OnListDoubleClick(0, 0);
    CVrkPlayer* player = window->Player();
    ASSERT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    ASSERT_EQ(player->GetChannelCount(), 2);
    CVrkViewer* front = player->Viewer(0);
    CVrkViewer* rear = player->Viewer(1);
    ASSERT_TRUE(SpinUntil([&] { return player->GetPosition() >= 1000; }, kSettleMs));
    EXPECT_GT(front->FramesShown(), 0);
    EXPECT_GT(rear->FramesShown(), 0);
    // The pictures shown are scaled to their viewer, so a 4K front does not mean 4K pictures on
    // the way to the screen. The capture below is what still has the full size.
    EXPECT_EQ(front->Frame().size(), front->size());
    EXPECT_EQ(rear->Frame().size(), rear->size());
    window->OnPause();
    QImage picture;
    ASSERT_TRUE(player->Graph(0)->CaptureFrame(0, &picture));
    EXPECT_EQ(picture.size(), QSize(3840, 2160));
    // The rear file runs in a graph of its own, so its picture is number 0 of graph 1 and not
    // number 1 of graph 0.
    ASSERT_TRUE(player->Graph(1)->CaptureFrame(0, &picture));
    EXPECT_EQ(picture.size(), QSize(1920, 1080));
}

TEST_F(PlaybackControlTest, SpeedBlanksAfterTheStaleLimitOfTheRate) {
    auto window = StartedWindow({Fronts()[1]});
    // A rate chosen while stopped is the next recording's, and so is its blanking.
    MoveSlider(*window, "spd_slider", 21);
    // Slider position 21 stands for 20 tenths.
    EXPECT_EQ(Text(*window, "speed"), QStringLiteral("2.0"));
    window->OnListDoubleClick(0, 0);
    ASSERT_TRUE(TelemetryRead(*window));
    CVrkPlayer* player = window->Player();
    EXPECT_FLOAT_EQ(player->Rate(), 2.0f);
    CSpeedCtrl& speed = *Speed(*window);
    EXPECT_EQ(speed.StaleLimit(), 10);
    ClickButton(*window, QStringLiteral("pause"));
    ASSERT_GE(speed.ItemCount(), 3);
    // Ten milliseconds past the item's own time, so the position falls clearly into that item and
    // not on the edge to the one before it.
    const int other = speed.Items()[0].timeMs + 10;
    const int at = speed.Items()[1].timeMs + 10;
    ASSERT_TRUE(speed.Items()[1].valid);

    // The limit is 20 divided by the rate: 20 reports at 1.0, 40 at 0.5 and 10 at 2.0. Slower
    // playback stays longer on the same fix, so more repeats have to pass before it counts as
    // stale.
    struct Case {
        int slider;
        float rate;
        int limit;
    };
    for (const Case& c : {Case{11, 1.0f, 20}, Case{1, 0.5f, 40}, Case{21, 2.0f, 10}}) {
        SCOPED_TRACE(c.slider);
        MoveSlider(*window, "spd_slider", c.slider);
        EXPECT_FLOAT_EQ(player->Rate(), c.rate);
        EXPECT_EQ(speed.StaleLimit(), c.limit);
        // A report for another item first, so the repeats of the item under test are counted from
        // the beginning and not on top of the round before.
        SendMessage(window.get(), WM_APP + 4, 0, other);
        // Runs from 0 up to and including the limit, so at 1.0 the item is reported 21 times and
        // still shown; the 22nd report blanks it. The messages are sent directly, as the paused
        // player sends none by itself.
        for (int i = 0; i <= c.limit; ++i) {
            SendMessage(window.get(), WM_APP + 4, 0, at);
        }
        EXPECT_FALSE(Blank(speed)) << "shown " << c.limit + 1 << " times";
        SendMessage(window.get(), WM_APP + 4, 0, at);
        EXPECT_TRUE(Blank(speed)) << "one more and the speed is stale";
    }

    // The closing item stands at the end with the last fix's speed.
    const int duration = static_cast<int>(player->GetDuration());
    // At the very end the display stands on its closing item, which repeats the speed of the last
    // fix, so the speed does not vanish before the recording is over.
    SendMessage(window.get(), WM_APP + 4, 0, duration);
    EXPECT_EQ(speed.Current(), speed.ItemCount() - 1);
    EXPECT_EQ(speed.Items().back().timeMs, duration);
    ASSERT_FALSE(window->GpsTrack().empty());
    EXPECT_FLOAT_EQ(speed.Items().back().speed, window->GpsTrack().back().speedKmh);
    EXPECT_FALSE(Blank(speed));
}

// The parked car's recording has no fix, only the camera's date-time records with their zero
// speed: the gauge shows no speed, as the map says with its no-GPS picture once the read is
// through.
TEST_F(PlaybackControlTest, ARecordingWithoutAFixShowsNoSpeedAndTheNoGpsPicture) {
    const QString parking = Fronts()[8];
    ASSERT_TRUE(parking.contains(QStringLiteral("PARKING"))) << parking.toStdString();
    auto window = StartedWindow({parking});
    MessageLog log(*window);
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    CMapCtrl* map = Map(*window);
    ASSERT_TRUE(map->HasNoGpsPicture());
    PlayUntil(*window, log, 0, 300);
    ClickButton(*window, QStringLiteral("pause"));
    CSpeedCtrl& speed = *Speed(*window);
    ASSERT_GT(speed.ItemCount(), 1) << "the date-time records are there";
    EXPECT_TRUE(window->GpsTrack().empty());
    for (const int at : {0, 1002, 2500, static_cast<int>(window->Player()->GetDuration())}) {
        SendMessage(window.get(), WM_APP + 4, 0, at);
        EXPECT_TRUE(Blank(speed)) << at;
    }
    EXPECT_FALSE(map->TelemetryPending());
    EXPECT_TRUE(map->Points().empty());
    EXPECT_TRUE(SpinUntil([&] { return !map->BrowserShown(); }, kSettleMs))
        << "the no-GPS picture instead of the page";
}

TEST_F(PlaybackControlTest, VolumeAndBrightnessReachThePlayer) {
    auto window = StartedWindow({Fronts()[0]});
    CVrkPlayer* player = window->Player();
    EXPECT_EQ(player->Volume(), 0) << "the stored volume at start";
    // Chosen while nothing plays, the brightness is the next recording's.
    MoveSlider(*window, "brt_slider", 300);
    // The slider's middle, 255, is the neutral value, so 300 means 300 - 255 = 45.
    EXPECT_EQ(window->Brightness(), 45);
    window->OnListDoubleClick(0, 0);
    // The rear file has its own pipeline with its own filter, so each graph is checked. Setting
    // only the first would leave the rear picture at the old brightness.
    for (int graph = 0; graph < player->GetGraphCount(); ++graph) {
        SCOPED_TRACE(graph);
        GstElement* filter = gst_bin_get_by_name(GST_BIN(player->Graph(graph)->Core()->Pipeline()),
                                                 "Norvik Brightness 1");
        ASSERT_NE(filter, nullptr);
        double level = 0;
        // The filter's scale is -1 to 1, while the window counts from -255 to 255: 45 becomes
        // about 0.18. The lookup above returned a reference of its own, which is given back after
        // the reading.
        g_object_get(filter, "brightness", &level, nullptr);
        gst_object_unref(filter);
        EXPECT_DOUBLE_EQ(level, 45 / 255.0);
    }

    MoveSlider(*window, "vol_slider", 30);
    EXPECT_EQ(player->Volume(), 30);
    EXPECT_EQ(Text(*window, "volume"), QStringLiteral(" 30"));
    MoveSlider(*window, "brt_slider", 100);
    // 100 - 255 = -155, a dark picture that the last step can be measured against.
    EXPECT_EQ(player->Brightness(), -155);
    EXPECT_EQ(Text(*window, "bright"), QStringLiteral("-155"));

    // Paused, the picture on the screen takes the new value at once.
    ClickButton(*window, QStringLiteral("pause"));
    CVrkViewer* front = player->Viewer(0);
    ASSERT_TRUE(SpinUntil([&] { return front->HasFrame(); }, kSettleMs));
    // Lets the darkened picture reach the viewer before it is measured.
    Spin(200);
    const double dark = MeanLevel(front->Frame());
    MoveSlider(*window, "brt_slider", 510);
    EXPECT_EQ(player->Brightness(), 255);
    // No new frame comes from playback while paused, so a rise of 60 levels out of 255 means that
    // the picture on the screen was made again with the new value.
    EXPECT_TRUE(SpinUntil([&] { return MeanLevel(front->Frame()) > dark + 60; }, kSettleMs))
        << "from " << dark << " to " << MeanLevel(front->Frame());
}

TEST_F(PlaybackControlTest, ClickOnTheGraphSeeksThereAndMovesItsCursor) {
    auto window = StartedWindow({Fronts()[1]});
    MessageLog log(*window);
    PlayUntil(*window, log, 0, 100);
    ClickButton(*window, QStringLiteral("pause"));
    CGSensorGraph& graph = *Graph(*window);
    // The middle of the graph stands for about 1500 ms of a recording of three seconds. The bounds
    // of 1000 and 2000 below leave room for margins and for the distance between samples.
    const QPoint middle(graph.width() / 2, graph.height() / 2);
    QTest::mouseClick(&graph, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(SpinUntil([&] { return log.Count(WM_APP + 5) == 1; }, kSettleMs));
    Spin(50);
    const int target = static_cast<int>(log.Last(WM_APP + 5)->lParam);
    EXPECT_GT(target, 1000);
    EXPECT_LT(target, 2000);
    // The request carries the time of the sample under the pointer, not a time worked out from the
    // pixel. That is why the cursor's sample matches it exactly, while the player's position needs
    // a tolerance.
    EXPECT_EQ(graph.Samples()[graph.Cursor()].timeMs, target);
    EXPECT_NEAR(window->Player()->GetPosition(), target, kSeekToleranceMs);
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPaused);
    EXPECT_EQ(Slider(*window, "play_slider")->GetPos(), log.Last(WM_APP + 4)->lParam);
}

TEST_F(PlaybackControlTest, MapWindowShowsTheSameTrackAndFollowsWhileShown) {
    auto window = StartedWindow({Fronts()[0], Drive()});
    MessageLog log(*window);
    // The check box swaps the list in the small area for the map. The opened map window later
    // swaps it back, and closing that window restores the choice made here.
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    EXPECT_TRUE(Shown(*window, kSkinMap, "trace_map"));
    PlayUntil(*window, log, 1, 100);
    ClickButton(*window, QStringLiteral("pause"));

    CMapCtrl* map = Map(*window);
    CMapCtrl* bigMap = BigMap(*window);
    ASSERT_NE(bigMap, nullptr);
    ClickButton(*window, QStringLiteral("map_zoom"));
    EXPECT_TRUE(window->MapWindow()->isVisible());
    EXPECT_TRUE(window->MapShown());
    EXPECT_TRUE(Shown(*window, kSkinListCtrl, "file_list")) << "the small area has the list";
    ASSERT_FALSE(map->Points().empty());
    // The track was loaded before the map window was opened, so the window must have been given it
    // while still hidden.
    ASSERT_EQ(bigMap->Points().size(), map->Points().size());
    EXPECT_EQ(bigMap->Points().front().timeMs, map->Points().front().timeMs);
    EXPECT_EQ(bigMap->Points().back().latitude, map->Points().back().latitude);
    ASSERT_TRUE(SpinUntil([&] { return map->Loaded() && bigMap->Loaded(); }, kMapLoadMs));

    // A point two thirds along the track, so that its index is clearly not 0 and a map that never
    // moved fails. The extra 10 ms put the position past the point's own time.
    const int target = map->Points()[map->Points().size() * 2 / 3].timeMs + 10;
    MoveSlider(*window, "play_slider", target);
    Spin(50);
    EXPECT_EQ(bigMap->Current(), bigMap->IndexAt(static_cast<unsigned>(target)));
    EXPECT_GT(bigMap->Current(), 0u);
    EXPECT_EQ(map->Current(), bigMap->Current());
    Spin(500);  // the page draws the track and the position
    // Up to here only the controls' own state was compared. This asks the web pages, which get the
    // track by script calls and could lag behind or miss it.
    for (CMapCtrl* shown : {map, bigMap}) {
        const PageTrack onPage = TrackOnPage(*shown);
        EXPECT_EQ(onPage.points, static_cast<int>(shown->Points().size()));
        EXPECT_TRUE(onPage.inView) << "the whole track is in the map's view";
    }
    SaveScreenshot(*window->MapWindow(), QStringLiteral("map_window_following"));

    ClickButton(*window->MapWindow(), QStringLiteral("close"));
    EXPECT_FALSE(window->MapWindow()->isVisible());
    EXPECT_FALSE(window->MapShown());
    EXPECT_TRUE(Shown(*window, kSkinMap, "trace_map")) << "back to the main window's map";
    EXPECT_FALSE(Shown(*window, kSkinListCtrl, "file_list"));
    // Remembered because the next seek has to leave it alone: a hidden map window keeps its last
    // position, while the small map moves on.
    const size_t shownLast = bigMap->Current();
    MoveSlider(*window, "play_slider", 100);
    Spin(50);
    EXPECT_EQ(bigMap->Current(), shownLast) << "the hidden map window is not moved";
    EXPECT_EQ(map->Current(), map->IndexAt(100));
    MoveSlider(*window, "play_slider", target);
    Spin(1500);
    SaveScreenshot(*window, QStringLiteral("main_window_map"));

    // The next recording's track reaches the map window too.
    ClickButton(*window, QStringLiteral("prev_file"));
    ASSERT_EQ(window->CurrentFile(), Fronts()[0]);
    ASSERT_TRUE(TelemetryRead(*window));
    // A new track reaches the map window even while it is hidden; only the position is held back.
    // Otherwise it would open with the track of another recording.
    EXPECT_EQ(bigMap->Points().size(), map->Points().size());
    EXPECT_EQ(bigMap->Points().front().timeMs, map->Points().front().timeMs);
}

TEST_F(PlaybackControlTest, KeyboardPlaysPausesSkipsAndChangesRecordings) {
    auto window = StartedWindow({Fronts()[0], Fronts()[1]});
    MessageLog log(*window);
    QWidget* list = List(*window);
    list->setFocus();
    CVrkPlayer* player = window->Player();

    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(player->GetState(), CVrkPlayer::kPlaying) << "Space plays the selected recording";
    // At least one report has to be in the log before later lines read the last one, which would
    // be null without it.
    ASSERT_TRUE(SpinUntil([&] { return log.Count(WM_APP + 4) > 0; }, kSettleMs));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(player->GetState(), CVrkPlayer::kPaused);
    const int paused = static_cast<int>(log.Last(WM_APP + 3)->wParam);

    QTest::keyClick(list, Qt::Key_Right);
    // Right alone is the same one-second step as the button, and Left takes it back. With Shift
    // the steps are ten seconds, longer than the recording, so they end at its two edges.
    EXPECT_NEAR(log.Last(WM_APP + 4)->lParam, paused + 1000, kSeekToleranceMs);
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_NEAR(log.Last(WM_APP + 4)->lParam, paused, kSeekToleranceMs);
    QTest::keyClick(list, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_GE(log.Last(WM_APP + 4)->lParam, player->GetDuration() - kSeekToleranceMs)
        << "ten seconds on a short recording end near its end";
    QTest::keyClick(list, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_LE(log.Last(WM_APP + 4)->lParam, kSeekToleranceMs);
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPaused) << "skips keep the pause";

    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_EQ(window->CurrentFile(), Fronts()[1]);
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_EQ(window->CurrentFile(), Fronts()[0]);

    // Enter and Escape neither close the window nor press anything.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // The keys are sent both to the window and to the list, since either may be the one to
        // act. In an ordinary Qt dialog Escape would close it and Enter would press the default
        // button.
        QTest::keyClick(window.get(), key);
        QTest::keyClick(list, key);
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(window->CurrentFile(), Fronts()[0]);
}

// A read that fails while a recording plays is said as one, in the note, with the file and
// where it failed; the recording is passed over as one that does not open. Here the file source
// posts what it posts when the system fails a read (an input/output error of the card).
TEST_F(PlaybackControlTest, AReadErrorWhilePlayingIsSaidAndTheRecordingPassedOver) {
    auto window = StartedWindow({Fronts()[0], Fronts()[1]});
    MessageLog log(*window);
    CVrkPlayer* player = window->Player();
    PlayUntil(*window, log, 0, 1000);
    PostReadError(*player);

    ASSERT_TRUE(SpinUntil([&] { return window->CurrentFile() == Fronts()[1]; }, kSettleMs));
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    EXPECT_TRUE(boxes_.boxes.empty());
    ExpectMarked(*window, {true, false});
    ASSERT_NE(window->PlaybackNote(), nullptr);
    EXPECT_EQ(window->PlaybackNote()->text(),
              QStringLiteral("Reading this recording failed at 00:00:01, so it was passed over "
                             "(Could not read from resource. Input/output error):\n") +
                  QDir::toNativeSeparators(Fronts()[0]));
}

// A failed read of the rear file is said too, but the recording plays on with its front.
TEST_F(PlaybackControlTest, AReadErrorOfTheRearFileIsSaidWhileTheFrontPlaysOn) {
    auto window = StartedWindow({Fronts()[0], Fronts()[1]});
    MessageLog log(*window);
    CVrkPlayer* player = window->Player();
    PlayUntil(*window, log, 0, 1000);
    ASSERT_EQ(player->GetChannelCount(), 2);
    PostReadError(*player, 1);
    PostReadError(*player, 1);
    ASSERT_TRUE(SpinUntil(
        [&] { return window->PlaybackNote() != nullptr && window->PlaybackNote()->isVisible(); },
        kSettleMs));
    Spin(300);
    QString rear = Fronts()[0];
    rear.replace(QStringLiteral("_F.mp4"), QStringLiteral("_R.mp4"));
    EXPECT_EQ(window->PlaybackNote()->text(),
              QStringLiteral("Reading the rear camera's file failed at 00:00:01 (Could not read "
                             "from resource. Input/output error); the front camera plays on:\n") +
                  QDir::toNativeSeparators(rear));
    EXPECT_EQ(window->CurrentFile(), Fronts()[0]);
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    ExpectMarked(*window, {false, false});
    EXPECT_TRUE(boxes_.boxes.empty());
}

// A file cut short while it plays ends before its recording does: that is no end, but a read
// that failed where the file now ends.
TEST_F(PlaybackControlTest, AFileCutShortWhilePlayingIsPassedOverWithWhereItFailed) {
    QTemporaryDir folder;
    const QString drive = folder.path() + QStringLiteral("/") + QFileInfo(Drive()).fileName();
    ASSERT_TRUE(QFile::copy(Drive(), drive));
    const std::vector<QString> after = CopyRecordings(folder.path(), {6});
    auto window = StartedWindow({drive, after[0]});
    MessageLog log(*window);
    CVrkPlayer* player = window->Player();
    PlayUntil(*window, log, 0, 300);
    {
        QFile file(drive);
        ASSERT_TRUE(file.resize(file.size() * 3 / 10));
    }
    PostMessage(window.get(), WM_APP + 5, 0, 20000);
    ASSERT_TRUE(SpinUntil([&] { return window->CurrentFile() == after[0]; }, kSettleMs));
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    EXPECT_TRUE(boxes_.boxes.empty());
    ExpectMarked(*window, {true, false});
    ASSERT_NE(window->PlaybackNote(), nullptr);
    EXPECT_EQ(window->PlaybackNote()->text(),
              QStringLiteral("Reading this recording failed at 00:00:20, so it was passed over "
                             "(The file became shorter while it played.):\n") +
                  QDir::toNativeSeparators(drive));
}

// A switch into another recording from a paused one keeps the pause: Page Down and Page Up,
// the moment keys and a click on the timeline open the recording on the picture they go to,
// and only Space plays on.
TEST_F(PlaybackControlTest, SwitchesFromAPausedRecordingKeepThePause) {
    auto window = StartedWindow(Fronts());
    MessageLog log(*window);
    CVrkPlayer* player = window->Player();
    auto* timeline = qobject_cast<CTripTimeline*>(
        window->FindControl(kSkinTimeline, QStringLiteral("trip_timeline")));
    ASSERT_NE(timeline, nullptr);
    QWidget* list = List(*window);
    PlayUntil(*window, log, 0, 300);
    ClickButton(*window, QStringLiteral("pause"));
    ASSERT_EQ(player->GetState(), CVrkPlayer::kPaused);
    list->setFocus();

    struct Step {
        const char* what;
        std::function<void()> press;
        int plays;  // the card's recording that opens
        int near;   // where it stands, ms
    };
    const int x = [&] {
        const TimelineModel& model = timeline->Model();
        return timeline->Drawer().XOf(model, timeline->width(), 1, 4000);
    }();
    const Step steps[] = {
        {"Page Down", [&] { QTest::keyClick(list, Qt::Key_PageDown); }, 1, 0},
        {"Ctrl+Right", [&] { QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier); }, 5, 0},
        {"Page Up", [&] { QTest::keyClick(list, Qt::Key_PageUp); }, 4, 0},
        {"timeline",
         [&] {
             QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(x, timeline->height() / 2));
         },
         7, 1000},
    };
    log.entries.clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.press();
        EXPECT_EQ(window->CurrentFile(), Fronts()[static_cast<size_t>(step.plays)]);
        EXPECT_EQ(player->GetState(), CVrkPlayer::kPaused);
        EXPECT_TRUE(Shown(*window, kSkinImgButton, "play"));
        EXPECT_FALSE(Shown(*window, kSkinImgButton, "pause"));
        EXPECT_TRUE(player->isVisible());
        EXPECT_FALSE(player->IsTimerRunning());
        const int64_t at = player->GetPosition();
        EXPECT_NEAR(at, step.near, 250);
        Spin(400);
        EXPECT_EQ(player->GetPosition(), at) << "it stands still";
        EXPECT_TRUE(player->Viewer(0)->HasFrame()) << "its picture shows";
    }
    EXPECT_EQ(log.Count(WM_APP + 2), 0) << "nothing started playing";

    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(window->CurrentFile(), Fronts()[7]);
    ASSERT_TRUE(SpinUntil([&] { return player->GetPosition() > 1300; }, kSettleMs));
}

}  // namespace

// Trips of the card: the list groups the day's recordings and shows when each started and how
// long it lasts, as the default skin asks; the folder window does the same with its filter on.
TEST_F(PlaybackControlTest, ListShowsEachRecordingsTripStartAndLength) {
    auto window = StartedWindow(Fronts());
    CSkinListCtrl* list = List(*window);
    ASSERT_EQ(list->GetItemCount(), 9);
    // Columns 1, 2 and 4 of the list. The kind is N, E or P for a normal, event or parking
    // recording.
    struct Row {
        const char* trip;
        const char* kind;
        const char* start;
    };
    // The sixth recording is an event in another folder but follows the fifth without a gap, so it
    // still belongs to trip 1. Trip numbers change only where the times are far apart.
    const Row rows[] = {{"1", "N", "08:30:00"}, {"1", "N", "08:30:03"}, {"1", "N", "08:30:06"},
                        {"1", "N", "08:30:09"}, {"1", "N", "08:30:12"}, {"1", "E", "08:30:15"},
                        {"2", "N", "18:40:00"}, {"2", "N", "18:40:03"}, {"3", "P", "23:10:00"}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(list->GetItemText(i, 1), QString::fromLatin1(rows[i].trip)) << i;
        EXPECT_EQ(list->GetItemText(i, 2), QString::fromLatin1(rows[i].kind)) << i;
        EXPECT_EQ(list->GetItemText(i, 4), QString::fromLatin1(rows[i].start)) << i;
        EXPECT_EQ(list->GetItemText(i, 5), QStringLiteral("0:03")) << i;
    }
    // The kind's colour is on the kind column, wherever the skin puts it.
    EXPECT_EQ(list->GetItemColour(5, 2), 0x00FFFFu);
    // The colours have red in the lowest byte: 0x00FFFF is yellow for the event and 0x00FF00 green
    // for parking.
    EXPECT_EQ(list->GetItemColour(8, 2), 0x00FF00u);
    SaveScreenshot(*window, QStringLiteral("trips_list"));

    // Playing the evening's first recording reads its trip off the window's thread.
    MessageLog log(*window);
    // Item 6 is the first recording of the evening. Its trip is read beside the playback, so the
    // figures are asked for only when that reading is over.
    PlayUntil(*window, log, 6, 200);
    ASSERT_TRUE(SpinUntil([&] { return !window->Trips()->Reading(); }, kSettleMs));
    const CRecordingTrips& trips = window->Trips()->Trips();
    const TripStatistics* evening = trips.Statistics(trips.TripOf(6));
    ASSERT_NE(evening, nullptr);
    ASSERT_EQ(evening->moments.size(), 1u);
    EXPECT_EQ(evening->moments[0].kind, MomentKind::kSharpCornering);
    EXPECT_GT(evening->distanceM, 20);
    // Trips are read when one of their recordings is shown, and until then there are no figures,
    // which a null pointer tells.
    EXPECT_EQ(trips.Statistics(trips.TripOf(0)), nullptr) << "the morning was not shown";

    // The folder window lists the trips too, and keeps their numbers with the filter on.
    WithFolderWindow(*window, "open", [](COpenDlg& open) {
        auto* found = qobject_cast<CSkinListCtrl*>(
            open.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
        EXPECT_EQ(found->GetItemText(6, 1), QStringLiteral("2"));
        EXPECT_EQ(found->GetItemText(6, 4), QStringLiteral("18:40:00"));
        ClickButton(open, QStringLiteral("event"));
        // The filter leaves the event and the parking recording. They keep the numbers 1 and 3; if
        // the trips were worked out from the filtered list alone, they would be 1 and 2.
        EXPECT_EQ(found->GetItemCount(), 2);
        EXPECT_EQ(found->GetItemText(0, 1), QStringLiteral("1"));
        EXPECT_EQ(found->GetItemText(1, 1), QStringLiteral("3"));
        SaveScreenshot(open, QStringLiteral("trips_folder_window"));
        // The window is modal, so without this the click that opened it would not return.
        ClickButton(open, QStringLiteral("close"));
    });
}

// A camera whose clock reset names a recording a day and an hour late: once its telemetry is
// read, the Date column still shows the name's day, while the Start is GPS's, marked, with the
// camera clock's error as its tooltip.
TEST_F(PlaybackControlTest, StartFarFromTheNameIsMarkedAndSaysTheClocksError) {
    QTemporaryDir folder;
    const QString late = folder.path() + QStringLiteral("/RECORD/NORMAL/20260315_093000_F.mp4");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(late).path()));
    ASSERT_TRUE(QFile::copy(Fronts()[0], late));
    auto window = StartedWindow({late});
    CSkinListCtrl* list = List(*window);
    ASSERT_EQ(list->GetItemCount(), 1);
    const QString namedDay = list->GetItemText(0, 3);
    EXPECT_EQ(list->GetItemText(0, 4), QStringLiteral("09:30:00"));
    EXPECT_TRUE(list->GetItemToolTip(0, 4).isEmpty());

    MessageLog log(*window);
    PlayUntil(*window, log, 0, 200);
    ASSERT_TRUE(SpinUntil([&] { return !window->Trips()->Reading(); }, kSettleMs));
    ASSERT_TRUE(SpinUntil([&] { return list->GetItemText(0, 4).endsWith(u'*'); }, kSettleMs))
        << list->GetItemText(0, 4).toStdString();
    EXPECT_EQ(list->GetItemText(0, 3), namedDay) << "the Date column stays the name's";
    EXPECT_EQ(list->GetItemToolTip(0, 4),
              QStringLiteral("The camera's clock was 1 day 1 h 00 min 00 s ahead: its name says "
                             "2026-03-15 09:30:00."));
}

// A recording and its rear file whose names hold bytes that are no UTF-8 play, both channels,
// by their own bytes.
TEST_F(PlaybackControlTest, RecordingWhoseNameIsNoUtf8PlaysWithItsRear) {
    QTemporaryDir folder;
    const std::string base = QFile::encodeName(folder.path()).toStdString() +
                             "/20260314_08\xff"
                             "000_";
    for (const auto& [from, channel] : {std::pair{Fronts()[0], "F"}, std::pair{Fronts()[0], "R"}}) {
        QFile source(from);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        std::FILE* out = std::fopen((base + channel + ".mp4").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.constData(), 1, bytes.size(), out), size_t(bytes.size()));
        std::fclose(out);
    }
    // The path as the folder scan gives it.
    const QString front = PathFromBytes(base + "F.mp4");
    auto window = StartedWindow({front});
    ASSERT_EQ(List(*window)->GetItemCount(), 1);
    ClickButton(*window, QStringLiteral("play"));
    CVrkPlayer* player = window->Player();
    ASSERT_EQ(player->GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(player->GetChannelCount(), 2) << "the rear file found by its bytes";
    EXPECT_EQ(window->CurrentFile(), front);
}

// The user's trip gap counts in both lists: with five and a half hours, the night's parking
// recording (4.5 h after the evening drive) is part of the evening's trip.
TEST_F(PlaybackControlTest, BothListsGroupByTheUsersTripGap) {
    // Stored before the window is made, so that it is there when the lists are first grouped. The
    // pause before the parking recording is 16194 s, from 18:40:06 to 23:10:00, and below the
    // 20000 set here. Morning and evening are more than ten hours apart and stay two trips.
    StoreDword(company_, QStringLiteral("Trips"), QStringLiteral("GapSeconds"), 20000);
    auto window = StartedWindow(Fronts());
    CSkinListCtrl* list = List(*window);
    ASSERT_EQ(list->GetItemCount(), 9);
    EXPECT_EQ(list->GetItemText(5, 1), QStringLiteral("1"));
    EXPECT_EQ(list->GetItemText(6, 1), QStringLiteral("2"));
    EXPECT_EQ(list->GetItemText(8, 1), QStringLiteral("2"));
    WithFolderWindow(*window, "open", [](COpenDlg& open) {
        auto* found = qobject_cast<CSkinListCtrl*>(
            open.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
        ASSERT_EQ(found->GetItemCount(), 9);
        EXPECT_EQ(found->GetItemText(6, 1), QStringLiteral("2"));
        EXPECT_EQ(found->GetItemText(8, 1), QStringLiteral("2"));
        ClickButton(open, QStringLiteral("close"));
    });
}

// The timeline shows the day's three trips with the playing one lit, follows the position,
// and takes the user across recordings: by a click on another trip and by the moment keys.
TEST_F(PlaybackControlTest, TimelineShowsTheDayAndGoesToTripsAndMoments) {
    auto window = StartedWindow(Fronts());
    MessageLog log(*window);
    auto* timeline = qobject_cast<CTripTimeline*>(
        window->FindControl(kSkinTimeline, QStringLiteral("trip_timeline")));
    ASSERT_NE(timeline, nullptr);
    PlayUntil(*window, log, 1, 500);
    ASSERT_TRUE(SpinUntil([&] { return !window->Trips()->Reading(); }, kSettleMs));
    // Waits for a full second in the recording, so the cursor below is clearly away from the
    // recording's start.
    ASSERT_TRUE(SpinUntil([&] { return log.Last(WM_APP + 4)->lParam >= 1000; }, kSettleMs));

    const TimelineModel& model = timeline->Model();
    ASSERT_EQ(model.trips.size(), 3u) << "morning, evening and night of one day";
    EXPECT_EQ(model.currentTrip, 0);
    ASSERT_EQ(model.trips[0].segments.size(), 6u);
    // A segment's kind is 1 for an event and 2 for parking, as these two recordings show.
    EXPECT_EQ(model.trips[0].segments[5].kind, 1);
    EXPECT_EQ(model.trips[2].segments[0].kind, 2);
    std::vector<int> markers;
    for (const TimelineMarker& marker : model.trips[0].markers) {
        markers.push_back(marker.kind);
    }
    EXPECT_EQ(markers, (std::vector<int>{kMarkerEvent, kMarkerBraking}));
    // The cursor: the second recording's start (3 s into the trip) and the position in it.
    const int position = static_cast<int>(log.Last(WM_APP + 4)->lParam);
    // The cursor counts from the start of the trip: a position of 1000 ms in the second recording
    // is 4000.
    EXPECT_EQ(model.cursorMs, 3000 + position);
    SaveScreenshot(*window, QStringLiteral("trips_timeline_playing"));

    // Ctrl+Right: to the event recording's start (15 s in), then to the braking in it.
    QWidget* list = List(*window);
    list->setFocus();
    // The position is about four seconds into the trip. The nearest moment after it is the start
    // of the event recording at 15 s, three recordings and a part further on, so the key has to
    // open another file.
    QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(window->CurrentFile(), Fronts()[5]);
    EXPECT_LE(log.Last(WM_APP + 4)->lParam, kSeekToleranceMs);
    EXPECT_TRUE(window->Trips()->MapsShowTrip()) << "the maps keep the trip through the jump";
    // Six recordings with three fixes each. A map that had gone back to the single recording would
    // have only three points.
    EXPECT_EQ(Map(*window)->Points().size(), 18u);
    const std::vector<TripMoment> moments = window->Trips()->CurrentMoments();
    ASSERT_EQ(moments.size(), 2u);
    QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(window->CurrentFile(), Fronts()[5]);
    // Moments are kept by their time in the trip. Taking off the 15000 ms of the five recordings
    // before gives the time in the file, which is what the player reports.
    EXPECT_NEAR(log.Last(WM_APP + 4)->lParam, moments[1].tripOffsetMs - 15000, kSeekToleranceMs);
    QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier);  // no moment after the last
    EXPECT_EQ(window->CurrentFile(), Fronts()[5]);
    // The moment before the braking is the event's own start, so this returns to the beginning of
    // the same file.
    QTest::keyClick(list, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_LE(log.Last(WM_APP + 4)->lParam, kSeekToleranceMs);

    // A click on the evening trip, two thirds in: its second recording, a second into it.
    const int x = timeline->Drawer().XOf(model, timeline->width(), 1, 4000);
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(x, timeline->height() / 2));
    EXPECT_EQ(window->CurrentFile(), Fronts()[7]);
    // 4000 ms into the trip less the 3000 of its first recording leaves 1000. The tolerance is
    // wider than for a seek because a click is only as exact as the time one pixel covers.
    EXPECT_NEAR(log.Last(WM_APP + 4)->lParam, 1000, 250);
    EXPECT_EQ(timeline->Model().currentTrip, 1);
}

// Once the playing trip has been read, both maps draw all of it, fitted to the view, with its
// moments marked, and the position runs along the whole track.
TEST_F(PlaybackControlTest, MapsShowTheWholeTripWithItsMoments) {
    auto window = StartedWindow(Fronts());
    MessageLog log(*window);
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    CMapCtrl* map = Map(*window);
    CMapCtrl* bigMap = BigMap(*window);
    ASSERT_NE(bigMap, nullptr);
    PlayUntil(*window, log, 1, 300);
    ASSERT_TRUE(SpinUntil([&] { return window->Trips()->MapsShowTrip(); }, kSettleMs));
    ClickButton(*window, QStringLiteral("pause"));

    // Six recordings of 3 s, a fix a second each (written a millisecond after the second).
    EXPECT_EQ(map->Points().size(), 18u);
    EXPECT_EQ(bigMap->Points().size(), 18u);
    // Times run from the start of the trip and not of each recording: the first fix is at 1 ms and
    // the last, the third of the sixth recording, at 15000 + 2001 = 17001.
    EXPECT_EQ(map->Points().front().timeMs, 1);
    EXPECT_EQ(map->Points().back().timeMs, 17001);
    ASSERT_EQ(map->Marks().size(), 2u);
    EXPECT_EQ(map->Marks()[0].kind, 3);  // the event recording
    EXPECT_EQ(map->Marks()[1].kind, 0);  // its braking
    // The position: the second recording's 3 s into the trip, and the time in it.
    const int position = static_cast<int>(log.Last(WM_APP + 4)->lParam);
    // The same sum as for the timeline: what the player reports is the time in the file, and the
    // maps need the time in the trip.
    EXPECT_EQ(map->Current(), map->IndexAt(static_cast<unsigned>(3000 + position)));

    ClickButton(*window, QStringLiteral("map_zoom"));
    ASSERT_TRUE(SpinUntil([&] { return map->Loaded() && bigMap->Loaded(); }, kMapLoadMs));
    for (CMapCtrl* shown : {map, bigMap}) {
        // A page just loaded gets the track and its fit in calls of its own: waited for.
        PageTrack onPage;
        // The result of the wait is not checked here. The two expectations after it fail instead
        // and say whether the points or the view were wrong.
        SpinUntil(
            [&] {
                onPage = TrackOnPage(*shown);
                return onPage.points == 18 && onPage.inView;
            },
            kSettleMs);
        EXPECT_EQ(onPage.points, 18);
        EXPECT_TRUE(onPage.inView) << "fitted to the whole trip";
        auto* view = shown->findChild<QWebEngineView*>();
        ASSERT_NE(view, nullptr);
        // The marks in trip order, each in its kind's colour: the event, then the braking.
        QString colours;
        // The script answers 'none' when the page has no marks. Since the wait is for any text,
        // this ends it at once and shows up in the comparison, instead of running into the time
        // limit.
        view->page()->runJavaScript(
            QStringLiteral("tarkMarks === null ? 'none' : tarkMarks.getLayers().map("
                           "function (m) { return m.options.color; }).join(' ')"),
            [&](const QVariant& value) { colours = value.toString(); });
        ASSERT_TRUE(SpinUntil([&] { return !colours.isEmpty(); }, 5000));
        EXPECT_EQ(colours, QStringLiteral("#ffd23f #ff4d4d"));
    }
    SaveScreenshot(*window->MapWindow(), QStringLiteral("trips_map_window"));
    ClickButton(*window->MapWindow(), QStringLiteral("close"));
    SaveScreenshot(*window, QStringLiteral("trips_small_map"));
}

// A skin of before trips, without any of the trip elements (the list's trip fields, the
// timeline, the trip window's button), keeps the maps of the playing recording: its own track
// in its own time, no marks, and the next recording's track once that plays.
TEST_F(PlaybackControlTest, WithoutTripElementsTheMapsShowThePlayingRecording) {
    QTemporaryDir folder;
    const QString executable =
        EditedSkinProgramFolder(folder.path(), [](const std::u16string& name, QString& text) {
            if (name != u"viewer.xml") {
                return;
            }
            const QRegularExpression::PatternOption dot =
                QRegularExpression::DotMatchesEverythingOption;
            text.remove(
                QRegularExpression(QStringLiteral("<text name=\"file_list_fields\">[^<]*"
                                                  "</text>")));
            text.remove(QRegularExpression(
                QStringLiteral("<control name=\"trip_summary\".*?</control>"), dot));
            text.remove(QRegularExpression(
                QStringLiteral("<control name=\"trip_timeline\".*?</control>"), dot));
        });
    auto window = StartedWindow(Fronts(), executable);
    ASSERT_TRUE(window->Ready());
    ASSERT_EQ(window->FindControl(kSkinTimeline, QStringLiteral("trip_timeline")), nullptr);
    EXPECT_FALSE(window->Trips()->MapsFollowTrips());
    MessageLog log(*window);
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    CMapCtrl* map = Map(*window);
    CMapCtrl* bigMap = BigMap(*window);
    ASSERT_NE(bigMap, nullptr);
    PlayUntil(*window, log, 1, 300);
    // The trip is read all the same (the list's order and the next recording need it).
    ASSERT_TRUE(SpinUntil([&] { return !window->Trips()->Reading(); }, kSettleMs));
    Spin(300);
    EXPECT_FALSE(window->Trips()->MapsShowTrip());
    for (CMapCtrl* shown : {map, bigMap}) {
        ASSERT_EQ(shown->Points().size(), 3u) << "the recording's three fixes";
        EXPECT_EQ(shown->Points().front().timeMs, 1) << "in the recording's time";
        EXPECT_TRUE(shown->Marks().empty());
    }
    ClickButton(*window, QStringLiteral("pause"));
    const int position = static_cast<int>(log.Last(WM_APP + 4)->lParam);
    EXPECT_EQ(map->Current(), map->IndexAt(static_cast<unsigned>(position)));
    ASSERT_TRUE(SpinUntil([&] { return map->Loaded(); }, kMapLoadMs));
    PageTrack onPage;
    SpinUntil(
        [&] {
            onPage = TrackOnPage(*map);
            return onPage.points == 3;
        },
        kSettleMs);
    EXPECT_EQ(onPage.points, 3);

    ClickButton(*window, QStringLiteral("next_file"));
    ASSERT_EQ(window->CurrentFile(), Fronts()[2]);
    ASSERT_TRUE(TelemetryRead(*window));
    ASSERT_TRUE(SpinUntil([&] { return !window->Trips()->Reading(); }, kSettleMs));
    Spin(300);
    EXPECT_FALSE(window->Trips()->MapsShowTrip());
    for (CMapCtrl* shown : {map, bigMap}) {
        ASSERT_EQ(shown->Points().size(), 3u);
        EXPECT_EQ(shown->Points().front().timeMs, 1);
    }
}

// The main window's text "trace_map_track" says what the maps show, whatever trip elements
// the skin has or lacks.
TEST_F(PlaybackControlTest, TheSkinsTextSaysWhetherTheMapsShowTrips) {
    const struct Case {
        const char* what;
        bool keepTripElements;
        const char* text;  // null: none
        bool follows;
    } cases[] = {
        {"the default skin", true, nullptr, true},
        {"the default skin asking for recordings", true, "recording", false},
        {"no trip elements asking for trips", false, " Trip ", true},
        {"no trip elements and an unknown word", false, "both", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString executable =
            EditedSkinProgramFolder(folder.path(), [&c](const std::u16string& name, QString& text) {
                if (name != u"viewer.xml") {
                    return;
                }
                if (!c.keepTripElements) {
                    const QRegularExpression::PatternOption dot =
                        QRegularExpression::DotMatchesEverythingOption;
                    text.remove(QRegularExpression(
                        QStringLiteral("<text name=\"file_list_fields\">[^<]*</text>")));
                    text.remove(QRegularExpression(
                        QStringLiteral("<control name=\"trip_summary\".*?</control>"), dot));
                    text.remove(QRegularExpression(
                        QStringLiteral("<control name=\"trip_timeline\".*?</control>"), dot));
                }
                if (c.text != nullptr) {
                    const int at = static_cast<int>(text.indexOf(QStringLiteral("<text ")));
                    text.insert(at, QStringLiteral("<text name=\"trace_map_track\">%1</text>\n")
                                        .arg(QString::fromLatin1(c.text)));
                }
            });
        auto window = StartedWindow({}, executable);
        ASSERT_TRUE(window->Ready());
        EXPECT_EQ(window->Trips()->MapsFollowTrips(), c.follows);
    }
}

// The map window's skin without "drawline": its map shows the position only, on a trip as on
// a recording, while the main window's map, which sets it, draws the whole trip.
TEST_F(PlaybackControlTest, ATripLeavesTheTrackOffAMapWithoutDrawline) {
    QTemporaryDir folder;
    const QString executable = EditedSkinProgramFolder(folder.path(), [](const std::u16string& name,
                                                                         QString& text) {
        if (name == u"map.xml") {
            text.replace(QStringLiteral("drawline=\"true\""), QStringLiteral("drawline=\"false\""));
        }
    });
    auto window = StartedWindow(Fronts(), executable);
    ASSERT_TRUE(window->Ready());
    MessageLog log(*window);
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    CMapCtrl* map = Map(*window);
    CMapCtrl* bigMap = BigMap(*window);
    ASSERT_NE(bigMap, nullptr);
    ASSERT_TRUE(map->drawLine);
    ASSERT_FALSE(bigMap->drawLine);
    PlayUntil(*window, log, 1, 300);
    ASSERT_TRUE(SpinUntil([&] { return window->Trips()->MapsShowTrip(); }, kSettleMs));
    ClickButton(*window, QStringLiteral("pause"));
    ClickButton(*window, QStringLiteral("map_zoom"));
    ASSERT_TRUE(SpinUntil([&] { return map->Loaded() && bigMap->Loaded(); }, kMapLoadMs));
    PageTrack onPage;
    SpinUntil(
        [&] {
            onPage = TrackOnPage(*map);
            return onPage.points == 18;
        },
        kSettleMs);
    EXPECT_EQ(onPage.points, 18);
    // The position still runs along the trip, in the trip's time.
    EXPECT_EQ(bigMap->Points().size(), 18u);
    EXPECT_TRUE(SpinUntil(
        [&] {
            return RunOnPage(*bigMap, QStringLiteral("String(tarkPosition !== null)")) == "true";
        },
        kSettleMs));
    EXPECT_EQ(TrackOnPage(*bigMap).points, 0);
    EXPECT_EQ(RunOnPage(*bigMap, QStringLiteral("String(tarkMarks === null)")),
              QStringLiteral("true"));
    EXPECT_TRUE(bigMap->Marks().empty());
}

// The trip window: the playing trip's figures once it is read, its moments as a list, and a
// double-click on a moment goes there; it follows when another trip plays.
TEST_F(PlaybackControlTest, TripWindowListsFiguresAndMomentsAndGoesToOne) {
    auto window = StartedWindow(Fronts());
    MessageLog log(*window);
    PlayUntil(*window, log, 0, 200);
    // Opened right after playback starts, when the trip may still be in reading. The window has to
    // fill itself later, without being opened again.
    ClickButton(*window, QStringLiteral("trip_summary"));
    CTripSummaryDlg* summary = window->Trips()->Summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    ASSERT_TRUE(SpinUntil([&] { return !window->Trips()->Reading(); }, kSettleMs));
    // One more turn of the event loop, so that what the finished reading sent to the window is
    // handled before the lists are looked at.
    QCoreApplication::processEvents();

    auto* figures = qobject_cast<CSkinListCtrl*>(
        summary->FindControl(kSkinListCtrl, QStringLiteral("figure_list")));
    auto* moments = qobject_cast<CSkinListCtrl*>(
        summary->FindControl(kSkinListCtrl, QStringLiteral("moment_list")));
    ASSERT_NE(figures, nullptr);
    ASSERT_NE(moments, nullptr);
    // Figures are looked up by their label, so their order in the list is free. A label that is
    // missing gives an empty text, which matches none of the expectations.
    std::map<QString, QString> shown;
    for (int i = 0; i < figures->GetItemCount(); ++i) {
        shown[figures->GetItemText(i, 1)] = figures->GetItemText(i, 2);
    }
    EXPECT_EQ(shown[QStringLiteral("Start")], QStringLiteral("2026-03-14 08:30:00"));
    // Six recordings of three seconds each.
    EXPECT_EQ(shown[QStringLiteral("Length")], QStringLiteral("0:18"));
    EXPECT_EQ(shown[QStringLiteral("Recordings")], QStringLiteral("6"));
    EXPECT_EQ(shown[QStringLiteral("Event recordings")], QStringLiteral("1"));
    EXPECT_TRUE(shown[QStringLiteral("Distance")].endsWith(QStringLiteral(" m")));
    EXPECT_TRUE(shown[QStringLiteral("Top speed")].endsWith(QStringLiteral(" km/h")));
    ASSERT_EQ(moments->GetItemCount(), 2);
    EXPECT_EQ(moments->GetItemText(0, 3), QStringLiteral("Event recording"));
    // Five recordings of three seconds after 08:30:00. The event recording counts as a moment at
    // its own start.
    EXPECT_EQ(moments->GetItemText(0, 2), QStringLiteral("08:30:15"));
    EXPECT_EQ(moments->GetItemText(1, 3), QStringLiteral("Harsh braking"));
    // Braking is shown with a minus sign and the sharp turn of the evening with a plus sign, both
    // below 1.
    EXPECT_TRUE(moments->GetItemText(1, 4).startsWith(QStringLiteral("-0.")));
    SaveScreenshot(*summary, QStringLiteral("trips_summary"));

    // A double-click on the braking: the event recording, at the braking.
    const TripMoment braking = summary->Moments()[1];
    // Called as the list does on a double-click, with the moment's row. The recording that plays
    // is the first of the trip, so the window has to change the file and then seek within it.
    summary->OnMomentDoubleClick(1, 0);
    EXPECT_EQ(window->CurrentFile(), Fronts()[5]);
    EXPECT_NEAR(log.Last(WM_APP + 4)->lParam, braking.tripOffsetMs - 15000, kSeekToleranceMs);

    // The evening: the window follows, first reading, then its sharp turn.
    window->OnListDoubleClick(6, 0);
    ASSERT_TRUE(SpinUntil([&] { return !window->Trips()->Reading(); }, kSettleMs));
    QCoreApplication::processEvents();
    // The window stayed open during the change. Its list now holds only the evening's moment, so
    // the two of the morning must have been removed and not added to.
    ASSERT_EQ(moments->GetItemCount(), 1);
    EXPECT_EQ(moments->GetItemText(0, 3), QStringLiteral("Sharp cornering"));
    EXPECT_TRUE(moments->GetItemText(0, 4).startsWith(QStringLiteral("+0.")));
    ClickButton(*summary, QStringLiteral("close"));
    EXPECT_FALSE(summary->isVisible());
}

// Across a recording boundary of a trip: the next recording was made ready while the first
// played and follows without a gap (measured as the time between two new pictures of the front
// viewer; bench_main_window measures the figure itself), the timeline's cursor runs on in the
// trip, and the maps keep the whole trip's track with the position moving along it: the page
// is neither cleared nor given another track, so it neither flickers nor loses its fit.
TEST_F(PlaybackControlTest, PlaysAcrossATripBoundaryWithoutAGap) {
    auto window = StartedWindow(Fronts());
    MessageLog log(*window);
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    CVrkPlayer* player = window->Player();
    auto* timeline = qobject_cast<CTripTimeline*>(
        window->FindControl(kSkinTimeline, QStringLiteral("trip_timeline")));
    CMapCtrl* map = Map(*window);
    CMapCtrl* bigMap = BigMap(*window);
    ASSERT_NE(timeline, nullptr);
    ASSERT_NE(bigMap, nullptr);
    PlayUntil(*window, log, 0, 200);
    ASSERT_TRUE(SpinUntil([&] { return window->Trips()->MapsShowTrip(); }, kSettleMs));
    QString rear = Fronts()[1];
    rear.replace(QStringLiteral("_F.mp4"), QStringLiteral("_R.mp4"));
    ASSERT_TRUE(SpinUntil([&] { return player->NextPrepared(Fronts()[1], rear); }, kSettleMs));
    const size_t trackPoints = map->Points().size();
    ASSERT_EQ(trackPoints, 18u);
    // From here on the page counts the calls that clear it or give it a track.
    ASSERT_TRUE(SpinUntil([&] { return map->Loaded(); }, kMapLoadMs));
    ASSERT_EQ(RunOnPage(*map, QStringLiteral(
                                  "window.tarkCalls = [];"
                                  "['Reset', 'DrawPoly'].forEach(function (name) {"
                                  "  var call = window[name];"
                                  "  window[name] = function () {"
                                  "    tarkCalls.push(name); return call.apply(this, arguments); };"
                                  "}); 'counting'")),
              QStringLiteral("counting"));

    SendMessage(window.get(), CTARK810Dlg::kSeekRequest, 0,
                static_cast<LPARAM>(player->GetDuration() - 900));
    struct Sample {
        int64_t cursor;
        size_t mapIndex;
    };
    size_t fewestPoints = trackPoints;
    size_t mostPoints = trackPoints;
    bool tripAlwaysOnMaps = true;
    std::vector<Sample> samples;
    std::vector<double> pictures;
    qint64 lastPicture = 0;
    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(SpinUntil(
        [&] {
            CVrkViewer* front = player->Viewer(0);
            if (front->HasFrame() && front->Frame().cacheKey() != lastPicture) {
                lastPicture = front->Frame().cacheKey();
                pictures.push_back(std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - startedAt)
                                       .count());
            }
            const int64_t cursor = timeline->Model().cursorMs;
            if (samples.empty() || samples.back().cursor != cursor) {
                samples.push_back({cursor, map->Current()});
            }
            for (CMapCtrl* shown : {map, bigMap}) {
                fewestPoints = std::min(fewestPoints, shown->Points().size());
                mostPoints = std::max(mostPoints, shown->Points().size());
            }
            tripAlwaysOnMaps = tripAlwaysOnMaps && window->Trips()->MapsShowTrip();
            // The timeline hears of the position a report after the player has it: on a busy
            // machine it may still show the time of a report ago, so it is waited for too.
            return window->CurrentFile() == Fronts()[1] && player->GetPosition() >= 600 &&
                   cursor >= 3500;
        },
        kSettleMs));
    EXPECT_TRUE(player->LastOpenWasPrepared());
    double gap = 0;
    for (size_t i = 1; i < pictures.size(); ++i) {
        gap = std::max(gap, pictures[i] - pictures[i - 1]);
    }
    // 15 pictures a second here; a stop-open-play switch lost well over that.
    EXPECT_LT(gap, 250.0) << pictures.size() << " pictures";
    RecordProperty("largest_picture_gap_ms", static_cast<int>(gap));
    SaveScreenshot(*window, QStringLiteral("trips_across_boundary"));

    // The cursor ran on from the first recording's end into the second's start, never back;
    // the map's position did the same on the unchanged track.
    ASSERT_GE(samples.size(), 4u);
    EXPECT_LT(samples.front().cursor, 3000);
    for (size_t i = 1; i < samples.size(); ++i) {
        EXPECT_GE(samples[i].cursor, samples[i - 1].cursor) << i;
        EXPECT_GE(samples[i].mapIndex, samples[i - 1].mapIndex) << i;
    }
    EXPECT_TRUE(tripAlwaysOnMaps);
    EXPECT_EQ(fewestPoints, trackPoints) << "neither map was cleared";
    EXPECT_EQ(mostPoints, trackPoints);
    ASSERT_TRUE(TelemetryRead(*window));
    // Held still, so that the position the map shows and the timeline's cursor are those of one
    // report however slowly this machine plays.
    player->Pause();
    Spin(300);  // the page's calls of the switch, had there been any
    EXPECT_EQ(RunOnPage(*map, QStringLiteral("typeof tarkCalls === 'undefined' ? "
                                             "'page reloaded' : tarkCalls.join(' ')")),
              QString());
    EXPECT_TRUE(TrackOnPage(*map).inView) << "still fitted to the whole trip";
    EXPECT_EQ(TrackOnPage(*map).points, static_cast<int>(trackPoints));
    EXPECT_EQ(map->Points().size(), trackPoints);
    EXPECT_EQ(bigMap->Points().size(), trackPoints);
    ASSERT_EQ(map->Marks().size(), 2u);
    EXPECT_EQ(map->Current(), map->IndexAt(static_cast<unsigned>(timeline->Model().cursorMs)));
    EXPECT_GE(map->Current(), 3u);
}

TEST_F(PlaybackControlTest,
       ARecordingFromOutsideTheListPlaysFromTheTimeAskedAndTheMapTellsItsArea) {
    auto window = StartedWindow({Fronts()[0]});
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    // As the archive search plays a result: a file the list does not hold, from a time in it.
    ASSERT_TRUE(window->PlayRecordingAt(Drive(), QString(), 12000));
    EXPECT_EQ(window->CurrentFile(), Drive());
    EXPECT_EQ(List(*window)->GetCurrentItem(), -1) << "no row of the list plays";
    ASSERT_TRUE(SpinUntil(
        [&] {
            return window->Player()->GetState() == CVrkPlayer::kPlaying &&
                   window->Player()->GetPosition() >= 12000;
        },
        kSettleMs))
        << window->Player()->GetState() << " at " << window->Player()->GetPosition() << " of "
        << window->Player()->GetDuration();
    EXPECT_LT(window->Player()->GetPosition(), 12000 + kSettleMs);

    // The small map, drawn with the recording's track, says what it shows.
    CMapCtrl* map = Map(*window);
    ASSERT_TRUE(TelemetryRead(*window));
    ASSERT_TRUE(SpinUntil([&] { return map->Loaded(); }, kMapLoadMs));
    ASSERT_FALSE(map->Points().empty());
    Spin(500);  // the page fits the track into its view
    bool answered = false;
    std::optional<CMapCtrl::VisibleArea> area;
    map->AskVisibleArea([&](std::optional<CMapCtrl::VisibleArea> shown) {
        area = shown;
        answered = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return answered; }, kSettleMs));
    ASSERT_TRUE(area.has_value());
    const CMapCtrl::DataItem& first = map->Points().front();
    EXPECT_TRUE(area->south <= first.latitude && first.latitude <= area->north &&
                area->west <= first.longitude && first.longitude <= area->east)
        << area->south << " " << area->west << " " << area->north << " " << area->east;
}
