// The snapshot and accident report commands of the main window on real playback of generated
// recordings with the built default skin; the workbook is read back by LibreOffice.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "common/scoped_time_zone.h"
#include "demo_recording.h"
#include "password/password_hash.h"
#include "platform/open_link.h"
#include "platform/save_file_dialog.h"
#include "playback/gst_support.h"
#include "playback/vrk_player.h"
#include "playback_test_support.h"
#include "reports/snapshot.h"
#include "skin/control_kind_table.h"
#include "skin/skin_resources.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/web_engine_setup.h"
#include "viewer_fixture.h"

namespace {

// Length of both generated recordings in milliseconds. The positions that the tests hand to
// PlayPast, 500 to 1200, lie well inside it, so the position can be reached before the recording
// ends.
constexpr int kRecordingMs = 3000;
// Limit for each of the two waits in PlayPast. SpinUntil passes it through ScaledWaitMs, so it is
// a base value and not a fixed wall-clock time.
constexpr int kSettleMs = 8000;

// The address service on the loopback: one fixed answer, the request lines kept.
class AddressServer {
public:
    // Listening without a port number lets the system pick a free one, which UrlFormat then reads
    // back. The handlers run from the event loop of the thread that created the server, so a
    // request is answered only while the code under test keeps that loop running.
    explicit AddressServer(QByteArray body) : body_(std::move(body)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // More than one connection can be waiting when the signal arrives, so the queue is
            // drained until it gives null.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces, and readyRead fires for each. The
                    // bytes are gathered per socket, so two connections open at once do not mix
                    // their text.
                    QByteArray& seen = pending_[socket];
                    seen += socket->readAll();
                    // A blank line ends the HTTP header. Until it is there the request line may be
                    // incomplete, so nothing is recorded or answered.
                    if (!seen.contains("\r\n\r\n")) {
                        return;
                    }
                    // Keeps the first line without its line break, in the form "GET
                    // /geocode/xml?latlng=...&language=en HTTP/1.1". The tests look for the
                    // position and for a leaked key in this text.
                    requests.push_back(seen.left(seen.indexOf("\r\n")));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                  QByteArray::number(body_.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body_);
                    // Closes after the queued answer has been sent; abort() here could drop the
                    // body before the client reads it.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // Gives the address pattern for SetAddressUrl. QString::arg replaces the %1 with the port and
    // leaves %s as it stands, so the position can still be put there for each request.
    QString UrlFormat() const {
        return QStringLiteral("http://127.0.0.1:%1/geocode/xml?latlng=%s&language=en")
            .arg(server_.serverPort());
    }
    // One entry per answered request, in order of arrival. Its size tells a test how many times
    // the service was asked.
    std::vector<QByteArray> requests;

private:
    QByteArray body_;
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

// Reads at most `bytes` bytes from the start. A shorter file gives what it has, and a file that
// cannot be opened gives an empty array, the same as an empty file.
QByteArray Head(const QString& path, int bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

// A JPEG file starts with the bytes FF D8 FF. The length is given explicitly so that exactly three
// bytes are compared; a missing or shorter file gives false.
bool IsJpeg(const QString& path) {
    return Head(path, 3) == QByteArray("\xFF\xD8\xFF", 3);
}

// Share of sampled pixels of `rect` in which `a` and `b` differ clearly.
double ShareDifferent(const QImage& a, const QImage& b, const QRect& rect) {
    // Every seventh pixel in both directions is compared, leaving out a small margin at the edges.
    // For QRect(870, 560, 380, 40), y runs 562 to 590 in 5 steps and x runs 872 to 1243 in 54
    // steps: 270 samples, so a share below 0.2 allows at most 53 that differ.
    int differ = 0, total = 0;
    for (int y = rect.top() + 2; y < rect.bottom() - 2; y += 7) {
        for (int x = rect.left() + 2; x < rect.right() - 2; x += 7) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The sum of the three channel differences runs from 0 to 765. The limit of 60 lets
            // through the small colour shifts of JPEG compression, so that an unchanged area still
            // counts as equal.
            const int d = std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                          std::abs(p.blue() - q.blue());
            differ += d > 60 ? 1 : 0;
            ++total;
        }
    }
    // A rectangle too small to hold a sample gives 0.0 instead of a division by zero. A check that
    // expects a large difference then fails, while one that expects a small difference passes.
    return total > 0 ? static_cast<double>(differ) / total : 0.0;
}

// Runs LibreOffice on `file` to make `format` in `outDir`; the converted file's path.
QString Convert(const QString& file, const QString& format, const QString& outDir) {
    // Each conversion gets its own user profile. With the shared one, a LibreOffice already
    // running on the desktop could take over the call or hold the profile's lock.
    QTemporaryDir profile;
    QProcess office;
    office.start(
        QStringLiteral("soffice"),
        {QStringLiteral("--headless"),
         QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
         QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outDir, file});
    // waitForFinished also gives false when the program could not be started, so a machine without
    // soffice ends here with an empty path as well.
    if (!office.waitForFinished(120000)) {
        office.kill();
        return QString();
    }
    // A format may name an export filter after a colon, as in "csv:filter"; the part before the
    // colon is the extension of the output file.
    const QString ext = format.section(QLatin1Char(':'), 0, 0);
    const QString out =
        outDir + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QLatin1Char('.') + ext;
    // Success is judged by the output file and not by the exit code. `outDir` should therefore
    // hold no earlier file of that name, or the old one would be taken for the new result.
    return QFileInfo::exists(out) ? out : QString();
}

// Cells of a CSV text by row and column (0-based), with quoted fields.
std::vector<std::vector<QString>> ParseCsv(const QString& text) {
    // Starts with one empty row, so that rows.back() is valid from the first character on.
    std::vector<std::vector<QString>> rows(1);
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character, and the second is
            // skipped. The field "a ""b""" is read as a "b"; a single quote ends the quoted part
            // instead.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // From here commas and line breaks belong to the field until the closing quote, so a
            // cell with several lines stays one cell and does not shift the rows below it.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            rows.back().push_back(field);
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            rows.back().push_back(field);
            field.clear();
            // Opens the next row at once. A text that ends with a line break therefore yields one
            // last row holding a single empty field, which does no harm to lookups by index.
            rows.emplace_back();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // The last field has no separator after it, so it is added here.
    rows.back().push_back(field);
    return rows;
}

// Looks a cell up with 0-based, non-negative indexes. A cell outside the parsed text reads as
// empty, so a missing cell shows up as a failed comparison and not as an access out of range.
QString Cell(const std::vector<std::vector<QString>>& rows, int row, int column) {
    // The row is tested first; the column test indexes that row and is skipped when the row does
    // not exist.
    if (row >= static_cast<int>(rows.size()) ||
        column >= static_cast<int>(rows[static_cast<size_t>(row)].size())) {
        return QString();
    }
    return rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// Runs a program in `folder` and gives its exit code, or -1 when it did not start, did not finish
// within a minute or crashed. `output` is filled only when the program finished, whatever its exit
// code, and includes the error stream so that a failed check can print the reason.
int RunProgram(const QString& program, const QStringList& arguments, const QString& folder,
               QString* output = nullptr) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        return -1;
    }
    if (output != nullptr) {
        *output = QString::fromUtf8(process.readAll());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The text of one cell of the workbook's first sheet, read from the package by Python's own
// zip and XML readers (a quicker outside reader than the spreadsheet program).
QString SheetCell(const QString& workbook, const QString& cell) {
    QString text;
    // `cell` is a spreadsheet name such as H14, matched against the cell's own reference. The same
    // cell in Cell is row 13, column 7. The text elements inside the cell are joined; a number
    // stored as a plain value has none and reads as empty.
    const int code = RunProgram(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, zipfile, xml.etree.ElementTree as E\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "name = sorted(n for n in z.namelist() if n.startswith('xl/worksheets/sheet'))[0]\n"
             "for c in E.fromstring(z.read(name)).findall('.//{*}c'):\n"
             "    if c.get('r') == sys.argv[2]:\n"
             "        sys.stdout.write(''.join(t.text or '' for t in c.findall('.//{*}t')))\n"),
         workbook, cell},
        QDir::tempPath(), &text);
    // The marker keeps a workbook that could not be read apart from a cell that is merely empty.
    return code == 0 ? text : QStringLiteral("<unreadable>");
}

// Fixture for the tests below. The program folders and the two recordings are made once and
// shared, while the company name, the recorded message boxes and the output folder belong to one
// test. A test usually calls StartedWindow, then PlayPast, then a capture command with a
// SaveAnswer or a ModalScript standing in for the user.
class ReportCommandsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Fix dates and times are checked in the camera's own zone.
        zone_ = std::make_unique<ScopedTimeZone>("Asia/Seoul");
        ASSERT_TRUE(EnsureGstInitialised());
        // TearDownTestSuite drops only the time zone, so when the suite is set up again in the
        // same process, as with a repeated run, the folders and recordings are still there and are
        // used as they are.
        if (card_ != nullptr) {
            return;
        }
        const QString bin = QCoreApplication::applicationDirPath();
        program_ = std::make_unique<QTemporaryDir>();
        bare_ = std::make_unique<QTemporaryDir>();
        for (const QTemporaryDir* dir : {program_.get(), bare_.get()}) {
            MakeDefaultSkinProgramFolder(dir->path());
            // A failed ASSERT inside the helper returns from the helper alone. Without this check
            // the set-up would go on with a program folder that is only partly filled.
            if (HasFatalFailure()) {
                return;
            }
        }
        // Only the first program folder has the template (the report cases need it).
        QFile::copy(bin + QStringLiteral("/Report.src"),
                    program_->path() + QStringLiteral("/Report.src"));

        card_ = std::make_unique<QTemporaryDir>();
        const QString folder = card_->path() + QStringLiteral("/RECORD/NORMAL");
        QDir().mkpath(folder);
        std::string error;
        // Front and rear share the time in their names and differ only in the _F and _R ending.
        // The tests list just the front file, yet expect the rear picture in the snapshot and the
        // rear file in the evidence.
        for (DemoChannel channel : {DemoChannel::kFront, DemoChannel::kRear}) {
            DemoRecordingSpec spec;
            spec.path = (folder + (channel == DemoChannel::kFront
                                       ? QStringLiteral("/20260314_083000_F.mp4")
                                       : QStringLiteral("/20260314_083000_R.mp4")))
                            .toStdString();
            spec.durationMs = kRecordingMs;
            spec.fps = 15;
            spec.firstChannel = channel;
            spec.driveOffsetMs = 60000;
            ASSERT_TRUE(WriteDemoRecording(spec, &error)) << error;
        }
        front_ = folder + QStringLiteral("/20260314_083000_F.mp4");
        rear_ = folder + QStringLiteral("/20260314_083000_R.mp4");
    }
    static void TearDownTestSuite() { zone_.reset(); }

protected:
    // Each test stores its settings under a company named after itself, so values stored by one
    // test, such as the AddressKey, are not read by the next. viewer.xml is rewritten in both
    // shared folders because the company is part of its text.
    void SetUp() override {
        company_ =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteSettings(program_->path());
        WriteSettings(bare_->path());
        // Hash of the password that StartedWindow types. It must be stored before the window
        // starts, and both places must use the same word.
        StoreText(company_, QString(), QStringLiteral("Signature"), HashPassword(u"abc"));
        ASSERT_TRUE(out_.isValid());
    }

    // The viewer makes its skin folder the working folder of the process. Going back to the
    // temporary folder keeps one test's folder from carrying over into the next.
    void TearDown() override { QDir::setCurrent(QDir::tempPath()); }

    void WriteSettings(const QString& folder) {
        const QString text = DefaultSkinSettings(company_);
        QFile file(folder + QStringLiteral("/viewer.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // The window past its password, shown, with the recording in its list.
    std::unique_ptr<CTARK810Dlg> StartedWindow(bool withTemplate = true) {
        // `withTemplate` chooses between two program folders that differ in Report.src. Without it
        // a report must fail, which the failure test needs.
        const QString folder = withTemplate ? program_->path() : bare_->path();
        auto window = std::make_unique<CTARK810Dlg>(folder + QStringLiteral("/viewer"));
        {
            // The script has to be ready before InitDialog, which does not come back until its
            // password window has been answered.
            ModalScript script;
            EnterPassword(script, QStringLiteral("abc"));
            window->InitDialog();
        }
        // EXPECT and not ASSERT, because ASSERT can stand only in a function that returns void.
        EXPECT_TRUE(window->Ready());
        EXPECT_NE(window->Player(), nullptr);
        // Whatever the start put into the list is replaced by the one known recording, so that row
        // 0 in PlayPast is the front file.
        window->Recordings().clear();
        window->Recordings().push_back(front_);
        window->FillRecordingList();
        window->show();
        return window;
    }

    // Plays the recording until its position passes `ms` and its telemetry is all read.
    static void PlayPast(CTARK810Dlg& window, int ms) {
        // Opens row 0 the way a double click in the list does. The recording goes on playing on
        // return, so a command called next works at a position somewhat past `ms`, not exactly at
        // it.
        window.OnListDoubleClick(0, 0);
        ASSERT_EQ(window.Player()->GetState(), CVrkPlayer::kPlaying);
        ASSERT_TRUE(SpinUntil([&] { return window.Player()->GetPosition() >= ms; }, kSettleMs));
        // Telemetry is read apart from the playback, so reaching the position does not mean it is
        // complete. A report made too early could lack the fix it needs.
        ASSERT_TRUE(SpinUntil([&] { return !window.Player()->IsReadingTelemetry(); }, kSettleMs));
    }

    // Lies beside the test program and not in the temporary output folder, so the pictures are
    // still there to look at after the run.
    static QString ScreenshotFolder() {
        QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        return folder;
    }

    // Builds a path in this test's own output folder and creates nothing.
    QString Out(const QString& name) const { return out_.path() + QLatin1Char('/') + name; }

    static std::unique_ptr<ScopedTimeZone> zone_;
    static std::unique_ptr<QTemporaryDir> program_;
    static std::unique_ptr<QTemporaryDir> bare_;
    static std::unique_ptr<QTemporaryDir> card_;
    static QString front_;
    static QString rear_;

    QString company_;
    MessageBoxRecorder boxes_;
    // Fresh for each test and removed with it, so checks on the whole content of the folder see
    // just what this test wrote.
    QTemporaryDir out_;
};

// The pointers start out null, which is what SetUpTestSuite tests `card_` for.
std::unique_ptr<ScopedTimeZone> ReportCommandsTest::zone_;
std::unique_ptr<QTemporaryDir> ReportCommandsTest::program_;
std::unique_ptr<QTemporaryDir> ReportCommandsTest::bare_;
std::unique_ptr<QTemporaryDir> ReportCommandsTest::card_;
QString ReportCommandsTest::front_;
QString ReportCommandsTest::rear_;

TEST_F(ReportCommandsTest, NothingOpenGivesItsBoxAndNoSaveWindow) {
    auto window = StartedWindow();
    // No save window is expected. Should one be asked for after all, it is recorded and answered
    // here, so the test fails at the check below and does not hang in a modal window.
    SaveAnswer save(Out(QStringLiteral("shot")));
    for (auto command : {&CCaptureCommands::OnPhoto, &CCaptureCommands::OnReport}) {
        boxes_.boxes.clear();
        ((*window->CaptureCommands()).*command)();
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_EQ(boxes_.boxes[0].text, window->Skin()->FindText(QStringLiteral("error_capture")));
        EXPECT_EQ(boxes_.boxes[0].caption, window->Skin()->FindText(QStringLiteral("app_title")));
        // The low four bits of the style hold the set of buttons; the mask leaves out the icon
        // bits above them.
        EXPECT_EQ(boxes_.boxes[0].style & 0x0Fu, MB_OK);
    }
    EXPECT_TRUE(save.requests.empty());
    EXPECT_TRUE(QDir(out_.path()).isEmpty());
}

TEST_F(ReportCommandsTest, SnapshotPausesAndWritesTheWindowWithItsVideoAsJpeg) {
    auto window = StartedWindow();
    CVrkPlayer* player = window->Player();
    const QImage background = window->grab().toImage();  // nothing plays: the skin alone
    PlayPast(*window, 1000);

    {
        // The block ends the life of `save`, whose destructor puts the earlier handler back. Each
        // later snapshot installs its own answer the same way.
        SaveAnswer save(Out(QStringLiteral("shot")));
        window->CaptureCommands()->OnPhoto();
        EXPECT_EQ(player->GetState(), CVrkPlayer::kPaused);
        ASSERT_EQ(save.requests.size(), 1u);
        EXPECT_EQ(save.requests[0].filter,
                  QStringLiteral("JPEG pictures (*.jpg);;All files (*.*)"));
        // The recording's name and the position, as the report offers its own name.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^20260314_083000_F_00m0\\ds\\.jpg$"))
                        .match(save.requests[0].fileName)
                        .hasMatch())
            << save.requests[0].fileName.toStdString();
        EXPECT_TRUE(save.requests[0].confirmOverwrite);
        EXPECT_EQ(save.requests[0].owner, window.get());
    }
    const QString shot = Out(QStringLiteral("shot.jpg"));
    ASSERT_TRUE(IsJpeg(shot));
    // QFile::copy does not overwrite, so a picture from an earlier run has to go first or it would
    // be kept.
    QFile::remove(ScreenshotFolder() + QStringLiteral("/report_snapshot.jpg"));
    QFile::copy(shot, ScreenshotFolder() + QStringLiteral("/report_snapshot.jpg"));

    const QImage picture(shot);
    // Equal sizes make the window's coordinates valid in the picture too, which the comparisons
    // below depend on.
    ASSERT_EQ(picture.size(), window->size());
    // The front viewer shows video where the window shows its skin without it; the rear
    // inset shows the rear camera's dark picture with its bright marks over the front's bars.
    const QPoint origin = player->mapTo(window.get(), QPoint(0, 0));
    // GetViewerRect counts from the player's corner, while the picture counts from the window's,
    // hence the shift by `origin`.
    const QRect front = player->GetViewerRect(0).translated(origin);
    EXPECT_GT(ShareDifferent(picture, background, front), 0.5);
    // Four pixels are cut off on each side so that the blended edge of the inset does not count.
    const QRect rear = player->GetViewerRect(1).translated(origin).adjusted(4, 4, -4, -4);
    int bright = 0;
    int64_t sum = 0;
    for (int y = rear.top(); y <= rear.bottom(); ++y) {
        for (int x = rear.left(); x <= rear.right(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            sum += grey;
            bright += grey > 200 ? 1 : 0;
        }
    }
    // The average grey must be dark while at least 51 pixels are brighter than 200. Together they
    // tell the rear picture, dark with a few marks, from a plain black area and from the bright
    // front picture.
    EXPECT_LT(sum / (rear.width() * rear.height()), 60);
    EXPECT_GT(bright, 50);
    // The rest of the window is the window: the list area did not change.
    EXPECT_LT(ShareDifferent(picture, window->grab().toImage(), QRect(870, 560, 380, 40)), 0.2);

    // In the map view the picture holds the map's page (its track drawn by the page's script)
    // where the list was.
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    auto* map = qobject_cast<CMapCtrl*>(window->FindControl(kSkinMap, QStringLiteral("trace_map")));
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return map->Loaded(); }, 20000));
    // The condition cannot come true, so this runs the event loop for the whole time and the
    // result is ignored. A page that has loaded may not have drawn yet, and a plain sleep would
    // hold back the events it needs to do so.
    SpinUntil([] { return false; }, 1500);
    {
        SaveAnswer save(Out(QStringLiteral("map.jpg")));
        window->CaptureCommands()->OnPhoto();
    }
    const QImage withMap(Out(QStringLiteral("map.jpg")));
    QFile::remove(ScreenshotFolder() + QStringLiteral("/report_snapshot_map.jpg"));
    QFile::copy(Out(QStringLiteral("map.jpg")),
                ScreenshotFolder() + QStringLiteral("/report_snapshot_map.jpg"));
    const QRect mapArea = map->geometry().adjusted(10, 10, -10, -10);
    EXPECT_GT(ShareDifferent(withMap, picture, mapArea), 0.3);
    // Back to the file list, as before the map was chosen.
    ClickButton(*window, QStringLiteral("list_file"), kSkinImgCheckBox);

    // A name without an extension whose picture exists: replaced only when the user says so.
    {
        // The picture is overwritten with a known text, so a replacement, even by the same
        // picture, would be noticed.
        QFile earlier(shot);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("earlier picture");
    }
    // The save window was answered with "shot", so it could not ask about shot.jpg. The command
    // has to ask itself once it has added the extension, and this answers that question with No.
    boxes_.answers = {IDNO};
    {
        SaveAnswer save(Out(QStringLiteral("shot")));
        window->CaptureCommands()->OnPhoto();
    }
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_TRUE(boxes_.boxes[0].text.contains(QStringLiteral("shot.jpg")));
    EXPECT_EQ(Head(shot, 100), QByteArray("earlier picture"));
    boxes_.boxes.clear();

    // Typed with another extension, the name stays and the file is still JPEG.
    {
        SaveAnswer save(Out(QStringLiteral("other.png")));
        window->CaptureCommands()->OnPhoto();
    }
    EXPECT_TRUE(IsJpeg(Out(QStringLiteral("other.png"))));
    EXPECT_FALSE(QFile::exists(Out(QStringLiteral("other.png.jpg"))));
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ReportCommandsTest, RealSaveWindowsAskAsTheCommandsSay) {
    auto window = StartedWindow();
    PlayPast(*window, 500);
    // The snapshot's window: a save window with the skin's filter; the name typed gets the
    // skin's extension.
    {
        ModalScript script;
        // The step gives false for a window that is not the file dialog and true once it has dealt
        // with it. The dialog runs inside OnPhoto, so the checks have to be made from here, while
        // it is open.
        script.Add([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) {
                return false;
            }
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("JPEG pictures (*.jpg)"),
                                                          QStringLiteral("All files (*.*)")}));
            EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(dialog->parentWidget(), window.get());
            // Not the program's skin folder, which is the viewer's working folder.
            EXPECT_NE(dialog->directory().absolutePath(), QDir::currentPath());
            // Typed as a person types it, into the name box of the dialog's folder.
            dialog->setDirectory(out_.path());
            // "fileNameEdit" is the object name of the name box in Qt's own dialog. It can be
            // found because main turns the desktop's dialogs off.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            EXPECT_NE(name, nullptr);
            if (name == nullptr) {
                // The dialog must be closed on this path too, or OnPhoto would not return.
                dialog->reject();
                return true;
            }
            name->setText(QStringLiteral("typed"));
            // QDialog's accept, which QFileDialog overrides to take the typed name.
            static_cast<QDialog*>(dialog)->accept();
            return true;
        });
        window->CaptureCommands()->OnPhoto();
        EXPECT_TRUE(script.Done());
    }
    EXPECT_TRUE(IsJpeg(Out(QStringLiteral("typed.jpg"))));

    // The report's window: no filter, the preset name; cancelled, nothing is written.
    {
        ModalScript script;
        script.Add([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) {
                return false;
            }
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->nameFilters().size(), 1);  // Qt's own "all files" entry
            const QStringList selected = dialog->selectedFiles();
            EXPECT_EQ(selected.size(), 1);
            EXPECT_EQ(QFileInfo(selected.value(0)).fileName(), QStringLiteral("Accidents_report"));
            dialog->reject();
            return true;
        });
        window->CaptureCommands()->OnReport();
        EXPECT_TRUE(script.Done());
    }
    // Just the first snapshot is there: the cancelled report added no file.
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files), QStringList{QStringLiteral("typed.jpg")});
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ReportCommandsTest, CancelledOrFailedSnapshotLeavesFilesAsTheyWere) {
    auto window = StartedWindow();
    PlayPast(*window, 500);
    {
        // The braces matter: with round brackets, SaveAnswer cancel(QString()) would declare a
        // function and no handler would be installed.
        SaveAnswer cancel{QString()};
        window->CaptureCommands()->OnPhoto();
        EXPECT_EQ(cancel.requests.size(), 1u);
    }
    // The command pauses before it asks, so the video stays paused even when the user cancels.
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPaused);
    EXPECT_TRUE(QDir(out_.path()).isEmpty());
    EXPECT_TRUE(boxes_.boxes.empty());

    // A folder that is not there: a box instead of a silent loss.
    {
        // The folder "missing" is not created anywhere, so writing into it has to fail.
        SaveAnswer save(Out(QStringLiteral("missing/shot")));
        window->CaptureCommands()->OnPhoto();
    }
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_TRUE(boxes_.boxes[0].text.startsWith(QStringLiteral("The snapshot could not be saved.")))
        << boxes_.boxes[0].text.toStdString();

    // A picture that cannot be encoded leaves the file it was to replace untouched.
    const QString existing = Out(QStringLiteral("kept.jpg"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier picture");
    }
    QString error;
    // A null image has nothing to encode, which makes the write fail without any trick on the file
    // system.
    EXPECT_FALSE(WriteJpegFile(QImage(), existing, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Head(existing, 100), QByteArray("earlier picture"));
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.jpg")});
}

TEST_F(ReportCommandsTest, ReportFillsTheWorkbookAndKeepsVerifiableEvidence) {
    AddressServer service(
        "<GeocodeResponse><status>OK</status><result><formatted_address>Country Street 12"
        "</formatted_address></result></GeocodeResponse>");
    ASSERT_TRUE(QFile::exists(program_->path() + QStringLiteral("/Report.src")))
        << "the report template is built with the test";
    // A stored service key stays off a plain http request.
    StoreText(company_, QStringLiteral("Config"), QStringLiteral("AddressKey"), u"secret-key-1");
    auto window = StartedWindow();
    // Must come before the report, so that the address is asked of the loopback service.
    window->CaptureCommands()->SetAddressUrl(service.UrlFormat());
    PlayPast(*window, 1200);
    // Installed before OnReport, which opens the finished workbook; otherwise the test would start
    // a desktop application.
    LinkRecorder links;
    const QString base = Out(QStringLiteral("Accidents_report"));
    {
        SaveAnswer save(base);
        window->CaptureCommands()->OnReport();
        ASSERT_EQ(save.requests.size(), 1u);
        EXPECT_EQ(save.requests[0].fileName, QStringLiteral("Accidents_report"));
        EXPECT_TRUE(save.requests[0].filter.isEmpty());
        EXPECT_TRUE(save.requests[0].confirmOverwrite);
    }
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPaused);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text.toStdString();
    ASSERT_TRUE(IsJpeg(base + QStringLiteral(".jpg")));
    ASSERT_TRUE(QFile::exists(base + QStringLiteral(".xlsx")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".xls")));
    ASSERT_EQ(links.links.size(), 1u);
    EXPECT_EQ(links.links[0], QUrl::fromLocalFile(base + QStringLiteral(".xlsx")).toString());
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_FALSE(service.requests[0].contains("secret")) << service.requests[0].toStdString();
    EXPECT_TRUE(service.requests[0].startsWith("GET /geocode/xml?latlng="))
        << service.requests[0].toStdString();

    // The evidence and its digest list, checked by the standard tool from the chosen folder.
    const QString evidence = base + QStringLiteral("_evidence");
    // The rear file is here although only the front one was in the list. Sorting by name gives the
    // comparison a fixed order.
    EXPECT_EQ(QDir(evidence).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("20260314_083000_F.mp4"),
                           QStringLiteral("20260314_083000_R.mp4"), QStringLiteral("trip.gpx")}));
    QString checked;
    // sha256sum looks names up from its working folder. Running it in the chosen folder shows that
    // the list holds relative names that still work when the folder is moved as a whole.
    EXPECT_EQ(RunProgram(QStringLiteral("sha256sum"),
                         {QStringLiteral("-c"), QStringLiteral("Accidents_report.sha256")},
                         out_.path(), &checked),
              0)
        << checked.toStdString();
    // Five entries: the picture, the workbook and the three evidence files. The list itself cannot
    // be among them.
    EXPECT_EQ(checked.count(QStringLiteral(": OK")), 5) << checked.toStdString();
    // Compares the first mebibyte, 1 << 20 bytes, with the recording on the card.
    EXPECT_EQ(Head(evidence + QStringLiteral("/20260314_083000_R.mp4"), 1 << 20),
              Head(rear_, 1 << 20));
    QString points;
    EXPECT_EQ(RunProgram(
                  QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                  "ns = {'g': 'http://www.topografix.com/GPX/1/1'}\n"
                                  "pts = E.parse(sys.argv[1]).getroot().findall('.//g:trkpt', ns)\n"
                                  "print(len(pts), pts[0].find('g:time', ns).text)\n"),
                   evidence + QStringLiteral("/trip.gpx")},
                  out_.path(), &points),
              0)
        << points.toStdString();
    EXPECT_GT(points.section(QLatin1Char(' '), 0, 0).toInt(), 1) << points.toStdString();
    // GPX times are in UTC. The recording starts at 08:30 in Seoul, nine hours ahead, which is
    // 23:30 on the day before.
    EXPECT_TRUE(points.contains(QStringLiteral("2026-03-13T23:30:"))) << points.toStdString();

    // The workbook as another spreadsheet program reads it.
    const QString csv = Convert(base + QStringLiteral(".xlsx"), QStringLiteral("csv"), Out("csv"));
    ASSERT_FALSE(csv.isEmpty());
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const auto rows = ParseCsv(QString::fromUtf8(csvFile.readAll()));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Row 1, column 42 counted from 0 is cell AQ2. The year is counted from 1900, so 126 stands
    // for 2026; the month below counts from 0, so 2 becomes "03" with its leading zero.
    EXPECT_EQ(Cell(rows, 1, 42), QString::number(local.tm_year + 1900));
    EXPECT_EQ(Cell(rows, 1, 46),
              QStringLiteral("%1").arg(local.tm_mon + 1, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(Cell(rows, 1, 49), QStringLiteral("%1").arg(local.tm_mday, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(Cell(rows, 11, 7), QStringLiteral("2026-03-14"));
    EXPECT_TRUE(Cell(rows, 11, 22).startsWith(QStringLiteral("08:30:0")))
        << Cell(rows, 11, 22).toStdString();
    // The service answered "Country Street 12", and the cell holds it without its first word.
    EXPECT_EQ(Cell(rows, 13, 7), QStringLiteral("Street 12"));

    // Its first page as a picture for a person to look at (the spreadsheet converter has no
    // picture export: the page goes through PDF).
    const QString pdf = Convert(base + QStringLiteral(".xlsx"), QStringLiteral("pdf"), Out("pdf"));
    ASSERT_FALSE(pdf.isEmpty());
    const QString png = ScreenshotFolder() + QStringLiteral("/report_workbook.png");
    // An old picture left in place would let the check for a readable image pass even if gs wrote
    // nothing.
    QFile::remove(png);
    EXPECT_EQ(RunProgram(QStringLiteral("gs"),
                         {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"),
                          QStringLiteral("-dBATCH"), QStringLiteral("-dFirstPage=1"),
                          QStringLiteral("-dLastPage=1"), QStringLiteral("-sDEVICE=png16m"),
                          QStringLiteral("-r90"), QStringLiteral("-sOutputFile=") + png, pdf},
                         out_.path()),
              0);
    EXPECT_FALSE(QImage(png).isNull());

    // The save window asked about the bare name only: the report's own files are replaced
    // only when the user says so.
    const QByteArray firstList = Head(base + QStringLiteral(".sha256"), 1 << 16);
    const QByteArray firstPicture = Head(base + QStringLiteral(".jpg"), 1 << 20);
    // As with the snapshot, the save window knew only the bare name, so the command asks by
    // itself. No must leave the list and the picture byte for byte as they were and must not start
    // a second evidence folder.
    boxes_.answers = {IDNO};
    {
        SaveAnswer save(base);
        window->CaptureCommands()->OnReport();
    }
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_TRUE(boxes_.boxes[0].text.contains(QStringLiteral("Accidents_report.xlsx")));
    EXPECT_EQ(boxes_.boxes[0].style & 0x0F, MB_YESNO);
    EXPECT_EQ(Head(base + QStringLiteral(".sha256"), 1 << 16), firstList);
    EXPECT_EQ(Head(base + QStringLiteral(".jpg"), 1 << 20), firstPicture);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("_evidence-2")));

    // Replaced, the second report keeps the first one's evidence.
    boxes_.boxes.clear();
    boxes_.answers = {IDYES};
    {
        SaveAnswer save(base);
        window->CaptureCommands()->OnReport();
    }
    ASSERT_EQ(boxes_.boxes.size(), 1u) << "only the question";
    // The evidence goes into a new folder with a number, while the workbook, picture and list
    // under the base name are replaced. The new list has to name the new folder and still pass
    // sha256sum.
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("_evidence-2")).isDir());
    EXPECT_EQ(
        RunProgram(QStringLiteral("sha256sum"),
                   {QStringLiteral("-c"), QStringLiteral("Accidents_report.sha256")}, out_.path()),
        0);
    EXPECT_TRUE(Head(base + QStringLiteral(".sha256"), 1 << 16)
                    .contains("Accidents_report_evidence-2/trip.gpx"));
    EXPECT_NE(Head(base + QStringLiteral(".sha256"), 1 << 16), firstList);
}

// Every entry of `folder`, hidden ones too.
QStringList Entries(const QString& folder) {
    // Hidden entries are included because a report is put together in a folder whose name starts
    // with a dot, and a leftover of it must not go unnoticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

TEST_F(ReportCommandsTest, ReportFailuresShowTheirBoxAndPutNoPartOfTheReportInPlace) {
    // No template beside the program: no part of the report, nothing is opened.
    {
        auto window = StartedWindow(false);
        window->CaptureCommands()->SetAddressUrl(QString());
        PlayPast(*window, 500);
        LinkRecorder links;
        SaveAnswer save(Out(QStringLiteral("no_template")));
        window->CaptureCommands()->OnReport();
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_TRUE(boxes_.boxes[0].text.startsWith(QStringLiteral("Loading Excel file fail...\n")))
            << boxes_.boxes[0].text.toStdString();
        EXPECT_TRUE(boxes_.boxes[0].text.contains(QStringLiteral("Report.src")));
        EXPECT_EQ(Entries(out_.path()), QStringList());
        EXPECT_TRUE(links.links.empty());
        boxes_.boxes.clear();

        // A template that is no workbook: the workbook's own reason on the second line.
        const QString broken = bare_->path() + QStringLiteral("/Report.src");
        {
            QFile file(broken);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a workbook");
        }
        // Nested inside the life of `save`. Objects are destroyed in reverse order, so each
        // destructor puts back the handler that it replaced.
        SaveAnswer again(Out(QStringLiteral("broken_template")));
        window->CaptureCommands()->OnReport();
        // bare_ is shared by the whole suite and must stay without a template, so the file is
        // removed before any check can leave the test.
        QFile::remove(broken);
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        const QStringList lines = boxes_.boxes[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << boxes_.boxes[0].text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Loading Excel file fail..."));
        EXPECT_FALSE(lines[1].isEmpty());
        EXPECT_EQ(Entries(out_.path()), QStringList());
        EXPECT_TRUE(links.links.empty());
    }
    boxes_.boxes.clear();

    auto window = StartedWindow();
    PlayPast(*window, 500);
    // An unwritable place: its box, nothing opened.
    {
        LinkRecorder links;
        SaveAnswer save(Out(QStringLiteral("missing/report")));
        window->CaptureCommands()->OnReport();
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_TRUE(
            boxes_.boxes[0].text.startsWith(QStringLiteral("The report could not be saved.")))
            << boxes_.boxes[0].text.toStdString();
        EXPECT_TRUE(boxes_.boxes[0].text.contains(Out(QStringLiteral("missing"))));
        EXPECT_TRUE(links.links.empty());
    }
    boxes_.boxes.clear();

    // A cancelled save window writes nothing.
    {
        SaveAnswer cancel{QString()};
        window->CaptureCommands()->OnReport();
    }
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPaused);

    // No application for workbooks: the report says where its files are. A dead address
    // service costs its own box, and the report goes on without the address; the box comes
    // once the whole report is written, not while it waits to be.
    {
        // Listening for a moment gets a port number that is free. Once the server is closed, a
        // connection to it is refused at once and the test need not wait for a timeout.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        window->CaptureCommands()->SetAddressUrl(
            QStringLiteral("http://127.0.0.1:%1/?latlng=%s").arg(closed.serverPort()));
        // The port has to be read before this, since a closed server reports 0.
        closed.close();
        // With false the handler records the link but reports that nothing opened it, as on a
        // desktop with no application for workbooks.
        LinkRecorder links(false);
        SaveAnswer save(Out(QStringLiteral("unopened")));
        QStringList presentAtTheErrorBox;
        MessageBoxHandler recorder;
        // Looks at the folder at the moment the error box appears, then passes the request on. The
        // call returns the handler that was set before, and `recorder` receives it before any box
        // can come up; it is captured by reference for that reason.
        recorder = SetMessageBoxHandler([&](const MessageBoxRequest& request) {
            if (request.caption == QStringLiteral("Error")) {
                presentAtTheErrorBox = Entries(out_.path());
            }
            return recorder(request);
        });
        window->CaptureCommands()->OnReport();
        // Must run before the block ends, because the handler refers to local variables of this
        // block.
        SetMessageBoxHandler(recorder);
        EXPECT_EQ(links.links.size(), 1u);
        EXPECT_TRUE(presentAtTheErrorBox.contains(QStringLiteral("unopened.sha256")))
            << presentAtTheErrorBox.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(presentAtTheErrorBox.contains(QStringLiteral("unopened_evidence")));
    }
    // Two boxes in this order: first the address service's error, then the one that tells where
    // the files are.
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(boxes_.boxes[1].text.contains(out_.path())) << boxes_.boxes[1].text.toStdString();
    EXPECT_TRUE(QFile::exists(Out(QStringLiteral("unopened.xlsx"))));
    EXPECT_TRUE(QFile::exists(Out(QStringLiteral("unopened.sha256"))));
    // Without an address the place is the position, in degrees with six decimals.
    const QString place = SheetCell(Out(QStringLiteral("unopened.xlsx")), QStringLiteral("H14"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d{6},-?\\d+\\.\\d{6}$"))
                    .match(place)
                    .hasMatch())
        << place.toStdString();
    boxes_.boxes.clear();

    // A service that knows no address there: no box, and the place is the position it was
    // asked about.
    AddressServer nothing("<GeocodeResponse><status>ZERO_RESULTS</status></GeocodeResponse>");
    window->CaptureCommands()->SetAddressUrl(nothing.UrlFormat());
    {
        LinkRecorder links;
        SaveAnswer save(Out(QStringLiteral("nowhere")));
        window->CaptureCommands()->OnReport();
    }
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text.toStdString();
    ASSERT_EQ(nothing.requests.size(), 1u);
    // Cuts the position out of the request line: from "GET /geocode/xml?latlng=1.5,2.5&language=en
    // HTTP/1.1" it takes what follows "latlng=" up to the next &, here "1.5,2.5". The cell must
    // hold the same text, so both have to be formatted alike.
    const QString asked = QString::fromLatin1(nothing.requests[0])
                              .section(QStringLiteral("latlng="), 1)
                              .section(QLatin1Char('&'), 0, 0);
    EXPECT_EQ(SheetCell(Out(QStringLiteral("nowhere.xlsx")), QStringLiteral("H14")), asked);
}

// Each save window opens in the folder where that kind of file was last saved, the user's
// Pictures (snapshots) or Documents (reports) at first, whatever folder was browsed since.
TEST_F(ReportCommandsTest, SaveWindowsOpenInTheFolderOfTheirKindAndOfferAName) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Kept to be put back at the end, because the environment belongs to the whole process and the
    // other tests run in it too.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString pictures = home.path() + QStringLiteral("/Pictures");
    const QString documents = home.path() + QStringLiteral("/Documents");
    QDir().mkpath(pictures);
    QDir().mkpath(documents);
    const QString sub = Out(QStringLiteral("sub"));
    QDir().mkpath(sub);
    AddressServer service("<r><formatted_address>Country Street 1</formatted_address></r>");
    LinkRecorder links;
    auto window = StartedWindow();
    window->CaptureCommands()->SetAddressUrl(service.UrlFormat());
    PlayPast(*window, 500);

    // Runs one command with the given answer and returns the folder that its save window was to
    // open in. An empty answer cancels, so the folder can be asked for without saving anything.
    auto askedFolder = [&](auto command, const QString& answer) {
        SaveAnswer save(answer);
        ((*window->CaptureCommands()).*command)();
        EXPECT_EQ(save.requests.size(), 1u);
        return save.requests.empty() ? QString() : save.requests[0].folder;
    };
    // The first snapshot starts in Pictures and saves into the output folder, where the second one
    // starts; that one saves into `sub`. The report in between starts in Documents, so the two
    // kinds do not affect each other. The last two calls cancel and show where each kind stands:
    // `sub` and the output folder.
    EXPECT_EQ(askedFolder(&CCaptureCommands::OnPhoto, Out(QStringLiteral("one"))), pictures);
    EXPECT_EQ(askedFolder(&CCaptureCommands::OnPhoto, sub + QStringLiteral("/two")), out_.path());
    EXPECT_EQ(askedFolder(&CCaptureCommands::OnReport, Out(QStringLiteral("report"))), documents);
    EXPECT_EQ(askedFolder(&CCaptureCommands::OnPhoto, QString()), sub);
    EXPECT_EQ(askedFolder(&CCaptureCommands::OnReport, QString()), out_.path());
    EXPECT_TRUE(QFile::exists(sub + QStringLiteral("/two.jpg")));
    EXPECT_TRUE(QFile::exists(Out(QStringLiteral("report.xlsx"))));

    // The real window opens there with the offered name, after browsing elsewhere, and
    // another viewer window later remembers the same folders.
    window.reset();
    window = StartedWindow();
    PlayPast(*window, 500);
    for (auto command : {&CCaptureCommands::OnPhoto, &CCaptureCommands::OnReport}) {
        ModalScript script;
        script.Add([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) {
                return false;
            }
            EXPECT_EQ(dialog->directory().absolutePath(),
                      command == &CCaptureCommands::OnPhoto ? sub : out_.path());
            const QString offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            EXPECT_TRUE(command == &CCaptureCommands::OnPhoto
                            ? offered.startsWith(QStringLiteral("20260314_083000_F_"))
                            : offered == QStringLiteral("Accidents_report"))
                << offered.toStdString();
            // Browsing without saving must not count. The report's window, which opens after this
            // one was cancelled in the home folder, still has to start in the output folder.
            dialog->setDirectory(home.path());  // browsed, then cancelled
            dialog->reject();
            return true;
        });
        ((*window->CaptureCommands()).*command)();
        EXPECT_TRUE(script.Done());
    }
    qputenv("HOME", savedHome);
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text.toStdString();
}

// A report whose writer was killed after its files were complete is finished when the viewer
// starts, in the folder reports are saved in, not only at the next report into that folder.
TEST_F(ReportCommandsTest, AReportLeftHalfInPlaceIsFinishedAtTheStart) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString documents = home.path() + QStringLiteral("/Documents");
    // Gives the number of a process that has certainly ended. _exit leaves the child at once,
    // without running the exit handlers or flushing the buffers it shares with the test program.
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    // Collects the child, so that it no longer exists even as a finished process when the viewer
    // looks for the writer.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // For process 1234 the folder is ".R.report1234-done": the report's name, the writer's process
    // number and a mark that its files are complete.
    const QString done =
        documents + QStringLiteral("/.R.report") + QString::number(gone) + QStringLiteral("-done");
    QDir().mkpath(done);
    for (const char* name : {"R.xlsx", "R.sha256"}) {
        QFile file(done + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    // The start alone must move the files into place and remove the folder; no report is made in
    // this test.
    auto window = StartedWindow();
    qputenv("HOME", savedHome);
    EXPECT_FALSE(QFileInfo::exists(done));
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/R.xlsx")));
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/R.sha256")));
}

// The desktop's opener is a program that says only by its exit whether anything opened the
// workbook; here a script first on the PATH plays it, once failing as xdg-open does when no
// application takes the file, once opening it.
TEST_F(ReportCommandsTest, AnOpenerThatFailsGetsABoxWithTheReportsPath) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString opener = bin.path() + QStringLiteral("/xdg-open");
    const QString seen = bin.path() + QStringLiteral("/seen");
    auto writeOpener = [&](const QByteArray& body) {
        QFile::remove(opener);
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body);
        // Closed before it is used: the text must have reached the disk, and Linux refuses to run
        // a file that is still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    };
    const QByteArray path = qgetenv("PATH");
    // The script's folder comes first so that its xdg-open is found before a real one, and the
    // rest of the path stays for other programs.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    // Tells the script where to write; a program started by the viewer inherits the environment.
    qputenv("SEEN", seen.toLocal8Bit());
    AddressServer service("<r><formatted_address>Country Street 1</formatted_address></r>");
    auto window = StartedWindow();
    window->CaptureCommands()->SetAddressUrl(service.UrlFormat());
    PlayPast(*window, 500);

    writeOpener("echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    {
        // No LinkRecorder here: the viewer's own way of opening a file has to run. The space in
        // the name shows whether the path reaches the opener as one argument.
        SaveAnswer save(Out(QStringLiteral("nobody opens")));
        window->CaptureCommands()->OnReport();
    }
    const QString workbook = Out(QStringLiteral("nobody opens.xlsx"));
    EXPECT_TRUE(QFile::exists(workbook));
    // The opener's failure is known only when its process ends, which may be after OnReport has
    // returned, so the event loop has to run until the box comes.
    EXPECT_TRUE(SpinUntil([&] { return !boxes_.boxes.empty(); }, 10000));
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_TRUE(boxes_.boxes[0].text.contains(workbook)) << boxes_.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes_.boxes[0].text.contains(QStringLiteral("no method available")))
        << boxes_.boxes[0].text.toStdString();
    boxes_.boxes.clear();

    // printf with '%s' adds no line break, so the file can be compared with the path byte for
    // byte.
    writeOpener("printf '%s' \"$1\" > \"$SEEN\"\n");
    {
        SaveAnswer save(Out(QStringLiteral("opened")));
        window->CaptureCommands()->OnReport();
    }
    EXPECT_TRUE(SpinUntil([&] { return QFileInfo(seen).size() > 0; }, 10000));
    // Gives a box that comes late, after the opener has ended, the time to show up before the next
    // line checks that there is none.
    SpinUntil([] { return false; }, 300);
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text.toStdString();
    EXPECT_EQ(Head(seen, 4096), Out(QStringLiteral("opened.xlsx")).toLocal8Bit());
    qputenv("PATH", path);
    qunsetenv("SEEN");
}

}  // namespace
