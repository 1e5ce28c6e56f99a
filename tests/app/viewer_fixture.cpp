#include "viewer_fixture.h"

#include <QImage>
#include <QPainter>

#include "controls/edit_ex.h"
#include "controls/register_control_kinds.h"
#include "foundation/settings_backend.h"
#include "password/auth_dlg.h"
#include "password/password_hash.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/skin_pack_writer.h"
#include "skin/skin_resources.h"

// The settings folder is redirected before the application object exists, so that nothing created
// later can pick up the user's own configuration.
void ViewerTestEnvironment::SetUp() {
    config_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    // An application made elsewhere in the program is reused, since Qt allows one at a time; app_
    // then stays null and TearDown leaves that instance alone.
    if (QApplication::instance() == nullptr) {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // have to be static and not locals of this call.
        static int argc = 1;
        static char name[] = "viewer_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    RegisterSkinControlKinds();
    // Many tests hash and check passwords, and the full cost would be paid at each sign-in.
    SetPasswordHashCost(PasswordHashCost::MinimumForTests);
}

// The application goes first; deleting config_ then removes the settings folder from disk, when no
// Qt object of the application can still want it.
void ViewerTestEnvironment::TearDown() {
    app_.reset();
    config_.reset();
}

// The handler captures this, so the recorder has to stay at its address while installed. Recorders
// may be nested: the inner one keeps the outer handler in previous_ and puts it back, which works
// as long as they are destroyed in reverse order.
MessageBoxRecorder::MessageBoxRecorder() {
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
        boxes.push_back(request);
        // The request is recorded before this choice, so a box answered by the fallback still
        // counts in boxes. With answers {IDRETRY} the first box gets IDRETRY and the second gets
        // fallback.
        if (answers.empty()) {
            return fallback;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxHandler(previous_);
}

// Gives the texts in the order the boxes came up, as copies that stay valid when the recorder is
// gone.
std::vector<QString> MessageBoxRecorder::Texts() const {
    std::vector<QString> texts;
    for (const MessageBoxRequest& box : boxes) {
        texts.push_back(box.text);
    }
    return texts;
}

// The timer fires only while an event loop runs. That is how a step gets to act although the test
// itself is blocked in the call that opened the modal window.
ModalScript::ModalScript() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
}

// A step still queued means that its window never came up or was never accepted. The check is an
// EXPECT because gtest's ASSERT returns from the function, which a destructor does not permit.
ModalScript::~ModalScript() {
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " window step(s) never ran";
}

void ModalScript::Tick() {
    // A timer does not fire again while its own handler runs, so the step runs from a posted
    // call: a step may open a nested modal window whose steps need the ticks inside it.
    if (queued_ || steps_.empty()) {
        // At most one posted call is pending; without this, a slow step would let ticks pile up
        // calls behind it.
        return;
    }
    queued_ = true;
    // The timer is the context object of the posted call, so Qt drops a call still pending when
    // the script is destroyed, and the captured this is not used afterwards.
    QMetaObject::invokeMethod(
        &timer_,
        [this] {
            // Cleared before the step runs, not after: a step that opens a nested modal window
            // stays on the stack until that window closes, and the ticks inside must be able to
            // post again.
            queued_ = false;
            // The window is looked up when the call runs, as the one that was up at the tick may
            // have closed by then.
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || steps_.empty() || !modal->isVisible()) {
                return;
            }
            // Taken off the queue while it runs, so the nested window's steps come next.
            Step step = std::move(steps_.front());
            steps_.pop_front();
            // A refused step returns to the front, so the steps keep their order: a later step
            // cannot overtake one that is still waiting for its window.
            if (!step(modal)) {
                steps_.push_front(std::move(step));
            }
        },
        Qt::QueuedConnection);
}

// The cast gives null both for a missing control and for one of another class, and the name is
// printed in either case. A failed ASSERT leaves only this helper; the calling test goes on.
void SetEditText(CSkinDialog& dialog, const QString& name, const QString& text) {
    auto* edit = qobject_cast<CEditEx*>(dialog.FindControl(2, name));
    ASSERT_NE(edit, nullptr) << name.toStdString();
    edit->SetText(text);
}

// Sends the dialog the command that a click on the control would report, with the id and
// BN_CLICKED in one parameter and the control in the other. No mouse event is involved, so the
// helper does not check that the button is visible. An id of 0 is taken as "no such control". If
// the command opens a modal window, the call returns after that window has closed.
void ClickButton(CSkinDialog& dialog, const QString& name, int kind) {
    const uint32_t id = dialog.Skin()->FindControlId(kind, name);
    ASSERT_NE(id, 0u) << name.toStdString();
    SendMessage(&dialog, WM_COMMAND, MakeWParam(id, BN_CLICKED),
                PointerToLParam(dialog.FindControl(kind, name)));
}

// The folder has to exist before the pictures are written, because saving an image does not create
// directories.
ViewerFolder::ViewerFolder() {
    QDir().mkpath(SkinFolder());
    WriteSkinPictures(SkinFolder());
}

// The company becomes part of the settings key, the same one that Subkey builds for reading back.
// Keys outside a section, such as Signature and LastOpen, are read with an empty subkey, the
// others with "Xml" or "Config". Both values go in unescaped, so they have to be valid XML as they
// stand; extraKeys follows the last section.
void ViewerFolder::WriteSettings(const QString& company, const QString& extraKeys) {
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<AppRegistry>\n"
                             "  <company>%1</company>\n"
                             "  <appliction>Viewer</appliction>\n"
                             "  <key type=\"string\" default=\"TARK-810\">Model</key>\n"
                             "  <key type=\"string\" default=\"test.vrk\">Skin</key>\n"
                             "  <key type=\"string\" default=\"1.2.3\">Version</key>\n"
                             "  <key type=\"string\" default=\"\">LastOpen</key>\n"
                             "  <key type=\"string\">Signature</key>\n"
                             "  <section name=\"Xml\">\n"
                             "    <key default=\"viewer\">Viewer</key>\n"
                             "    <key default=\"open\">Open</key>\n"
                             "    <key default=\"about\">About</key>\n"
                             "    <key default=\"setup\">Setup</key>\n"
                             "    <key default=\"map\">Map</key>\n"
                             "    <key default=\"auth\">Auth</key>\n"
                             "    <key default=\"change\">Change</key>\n"
                             "    <key default=\"set\">Set</key>\n"
                             "  </section>\n"
                             "  <section name=\"Config\">\n"
                             "    <key type=\"dword\" default=\"100\">Volume</key>\n"
                             "    <key type=\"dword\" default=\"50\">Brightness</key>\n"
                             "    <key type=\"dword\" default=\"0\">SpeedUnit</key>\n"
                             "  </section>\n"
                             "%2"
                             "</AppRegistry>\n")
                             .arg(company, extraKeys);
    WriteSettingsText(text.toUtf8());
}

// Replaces the whole file. Empty text leaves a file of zero length, which is a different case from
// no file at all. The data reaches the disk when the QFile closes at the end of the function.
void ViewerFolder::WriteSettingsText(const QByteArray& text) {
    QFile file(Executable() + QStringLiteral(".xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The descriptions are collected in the writer and then written to one file beside the
// executable's path. A failed step returns before the store is cleared.
void ViewerFolder::WritePack(const std::vector<std::pair<std::u16string, QString>>& descriptions) {
    CSkinPackWriter writer;
    for (const auto& entry : descriptions) {
        ASSERT_TRUE(writer.AddDescription(entry.first, entry.second.toStdU16String()));
    }
    ASSERT_TRUE(writer.Write((Path() + QStringLiteral("/test.vrk")).toStdString()));
    // The store is shared by the whole process, so without this a window could still be built from
    // an earlier test's descriptions. A description added by hand has to come after this call.
    CSkinResources::Instance().Clear();
}

// The store is given UTF-16 units with a closing zero. The range copied from the string does not
// include its terminator, so it is appended here.
void AddDescription(const std::u16string& name, const QString& text) {
    const std::u16string wide = text.toStdU16String();
    std::vector<char16_t> data(wide.begin(), wide.end());
    data.push_back(0);
    CSkinResources::Instance().AddDescription(name, std::move(data));
}

namespace {

// The markers are filled by number, not by place, so %5 receives the last argument although it
// stands second in the text. With picture "tab" and check set, the control gets type="imgcheckbox"
// and the files tab.bmp, tab_h.bmp and tab_c.bmp; without check, no type attribute is written.
QString Button(const char* name, int x, int y, const char* picture, bool check = false) {
    return QStringLiteral(
               "<control name=\"%1\" %5 x=\"%2\" y=\"%3\" visible=\"true\">"
               "<state type=\"normal\" src=\"%4.bmp\"/><state type=\"hover\" src=\"%4_h.bmp\"/>"
               "<state type=\"click\" src=\"%4_c.bmp\"/></control>\n")
        .arg(QString::fromLatin1(name))
        .arg(x)
        .arg(y)
        .arg(QString::fromLatin1(picture),
             check ? QStringLiteral("type=\"imgcheckbox\"") : QString());
}

// The transcolor is the colour that WriteSkinPictures puts behind the thumb's disc; the two have
// to stay equal for the thumb's corners to disappear.
QString Slider(const char* name, int x, int y, int width) {
    return QStringLiteral(
               "<control name=\"%1\" type=\"slider\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"12\" "
               "visible=\"true\" transcolor=\"#FF00FF\"><channel src=\"channel.bmp\"/>"
               "<active src=\"active.bmp\"/><thumb src=\"thumb.bmp\"/></control>\n")
        .arg(QString::fromLatin1(name))
        .arg(x)
        .arg(y)
        .arg(width);
}

// The text is inserted unescaped, so a "<" or "&" in it would break the description.
QString Static(const char* name, int x, int y, int width, const char* text = "") {
    return QStringLiteral(
               "<control name=\"%1\" type=\"static\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"16\" "
               "visible=\"true\">%5</control>\n")
        .arg(QString::fromLatin1(name))
        .arg(x)
        .arg(y)
        .arg(width)
        .arg(QString::fromLatin1(text));
}

// Without password nothing is put in the marker's place, leaving an ordinary edit box.
QString Edit(const char* name, int x, int y, bool password) {
    return QStringLiteral(
               "<control name=\"%1\" type=\"editbox\" x=\"%2\" y=\"%3\" width=\"200\" "
               "height=\"22\" border=\"true\" visible=\"true\" %4></control>\n")
        .arg(QString::fromLatin1(name))
        .arg(x)
        .arg(y)
        .arg(password ? QStringLiteral("password=\"********************************\"")
                      : QString());
}

// Both arguments go in with a single call, so a percent sign followed by a digit inside the key is
// not mistaken for the second marker.
QString Text(const char* key, const char* text) {
    return QStringLiteral("<text name=\"%1\">%2</text>\n")
        .arg(QString::fromLatin1(key), QString::fromUtf8(text));
}

// Zero-based positions in a recording's file name, with both ends included. In
// 20260314_083000_F.mp4, 0 to 3 is 2026, 4 to 5 is 03, 6 to 7 is 14, and 16 is the F, a rear part
// of length 1. The two marker texts are folder names matched in the path.
const char* const kLayoutTexts[][2] = {
    {"year_start", "0"},         {"year_end", "3"},   {"month_start", "4"},
    {"month_end", "5"},          {"day_start", "6"},  {"day_end", "7"},
    {"rear_start", "16"},        {"rear_end", "16"},  {"event_check", "/EVENT/"},
    {"park_check", "/PARKING/"}, {"rear_check", "R"},
};

// Stacks the edit boxes 30 apart and lets the window grow with them. Two edits give a height of
// 140, boxes at 34 and 64, and buttons at 100. Each button name also serves as its picture name,
// so a new button needs a picture in WriteSkinPictures.
QString PasswordWindow(const char* title, const std::vector<const char*>& edits,
                       const std::vector<const char*>& buttons) {
    QString text =
        QStringLiteral(
            "<window x=\"200\" y=\"200\" width=\"320\" height=\"%1\" backcolor=\"#303848\">\n")
            .arg(80 + 30 * static_cast<int>(edits.size()));
    text += Text("title", title);
    text += Text("app_title", "TARK-810");
    text += Text("check_string", "Check the password.");
    text += QStringLiteral(
        "<group x=\"0\" y=\"0\" width=\"320\" height=\"24\" backcolor=\"#506080\"></group>\n");
    int y = 34;
    for (const char* edit : edits) {
        text += Edit(edit, 100, y, true);
        y += 30;
    }
    // Buttons are 60 wide and set 70 apart: 100, 170, 240. A fourth would start at 310 and run
    // past the width of 320.
    int x = 100;
    for (const char* button : buttons) {
        text += Button(button, x, y + 6, button);
        x += 70;
    }
    text += Button("close", 296, 4, "x");
    text += QStringLiteral("</window>\n");
    return text;
}

}  // namespace

// Without the layout texts the window has no positions from which to read dates and kinds out of
// file names.
QString MainWindowDescription(bool withLayout) {
    QString text = QStringLiteral(
        "<viewer x=\"40\" y=\"40\" width=\"800\" height=\"520\" backcolor=\"#1C2430\">\n");
    text += Text("title", "TARK-810 Viewer");
    text += Text("app_title", "TARK-810");
    text += Text("err_title", "Error");
    // Tests compare the boxes they record with these texts word for word, so a changed wording
    // here has to be changed there too.
    text += Text("check_sign_error", "The password is not right.");
    text += Text("del_file_msg", "Delete the recording?");
    text += Text("del_title", "Delete");
    text += Text("del_fail_msg", "The recording could not be deleted.");
    if (withLayout) {
        for (const auto& entry : kLayoutTexts) {
            text += Text(entry[0], entry[1]);
        }
    }
    text +=
        QStringLiteral("<area name=\"drag\" x=\"0\" y=\"0\" width=\"700\" height=\"28\"></area>\n");
    text += Button("minimize", 740, 6, "min");
    text += Button("close", 770, 6, "x");
    text += Button("about", 700, 6, "about");
    text += Button("setting", 660, 6, "setup");
    text += Button("open", 16, 460, "open");
    text += Button("del_file", 80, 460, "del");
    // Lies on the same spot as del_file, because the window shows one of them in the list view and
    // the other in the map view.
    text += Button("map_zoom", 80, 460, "zoom");
    text += Button("list_file", 560, 40, "tab", true);
    text += Button("list_map", 660, 40, "tab", true);
    const char* transport[] = {"prev_file", "rew_10",    "rew_step", "play",     "pause",
                               "stop",      "forw_step", "forw_10",  "next_file"};
    // The nine buttons run from 16 to 336 in steps of 40 and share one picture, which keeps them
    // clear of the photo button at 400.
    int x = 16;
    for (const char* name : transport) {
        text += Button(name, x, 410, "transport");
        x += 40;
    }
    text += Button("photo", 400, 410, "photo");
    text += Button("report", 440, 410, "photo");
    text += Button("et_format", 480, 410, "photo");
    // Declares three columns, whose texts the tests read at the indexes 1 to 3.
    text += QStringLiteral(
        "<control name=\"file_list\" type=\"listctrl\" header=\"true\" x=\"560\" y=\"70\" "
        "width=\"224\" height=\"380\" visible=\"true\">"
        "<column width=\"30\" textalign=\"center\">K</column>"
        "<column width=\"80\" textalign=\"center\">Date</column>"
        "<column width=\"160\">File</column></control>\n");
    text += Slider("play_slider", 16, 380, 520);
    text += Slider("vol_slider", 560, 470, 120);
    text += Slider("brt_slider", 560, 494, 120);
    text += Slider("spd_slider", 16, 494, 120);
    text += Static("volume", 690, 468, 40);
    text += Static("bright", 690, 492, 40);
    text += Static("speed", 146, 492, 40);
    text += Static("p_time", 16, 356, 80);
    text += Static("d_time", 460, 356, 80);
    text += QStringLiteral(
        "<group x=\"16\" y=\"40\" width=\"520\" height=\"310\" backcolor=\"#000000\"></group>\n");
    text += QStringLiteral("</viewer>\n");
    return text;
}

QString SetWindowDescription() {
    return PasswordWindow("Set password", {"n_pw", "c_pw"}, {"ok", "cancel"});
}

// Here "change" opens the change window, whereas in the change window itself the button of the
// same name confirms the new password.
QString AuthWindowDescription() {
    return PasswordWindow("Password", {"pw"}, {"ok", "change", "cancel"});
}

QString ChangeWindowDescription() {
    return PasswordWindow("Change password", {"pw", "n_pw", "c_pw"}, {"change", "cancel"});
}

// Its list is also called file_list, as in the main window; each window looks names up in its own
// skin, so they do not clash.
QString OpenWindowDescription(bool withVideoExt) {
    QString text = QStringLiteral(
        "<open x=\"100\" y=\"100\" width=\"480\" height=\"360\" backcolor=\"#E0E4EC\">\n");
    text += Text("title", "Open");
    if (withVideoExt) {
        text += Text("video_ext", ".mp4");
    }
    text += QStringLiteral(
        "<control name=\"dir\" type=\"editbox\" x=\"16\" y=\"16\" width=\"360\" height=\"22\" "
        "border=\"true\" readonly=\"true\" visible=\"true\"></control>\n");
    text += Button("select", 390, 16, "open");
    text += Button("file", 16, 48, "tab", true);
    text += Button("event", 116, 48, "tab", true);
    text += QStringLiteral(
        "<control name=\"file_list\" type=\"listctrl\" header=\"true\" x=\"16\" y=\"80\" "
        "width=\"448\" height=\"230\" visible=\"true\">"
        "<column width=\"30\" textalign=\"center\">K</column>"
        "<column width=\"100\" textalign=\"center\">Date</column>"
        "<column width=\"300\">File</column></control>\n");
    text += Button("play", 16, 320, "transport");
    text += Button("close", 450, 4, "x");
    text += QStringLiteral("</open>\n");
    return text;
}

// The version label starts out empty. The window fills it when it opens, putting version_text in
// front of the number.
QString AboutWindowDescription() {
    QString text = QStringLiteral(
        "<about x=\"300\" y=\"300\" width=\"260\" height=\"100\" backcolor=\"#303848\">\n");
    text += Text("version_text", "Version");
    text += Static("version", 20, 40, 200);
    text += Button("close", 236, 4, "x");
    text += QStringLiteral("</about>\n");
    return text;
}

QString MapWindowDescription() {
    QString text = QStringLiteral(
        "<map x=\"0\" y=\"0\" width=\"640\" height=\"480\" backcolor=\"#405060\">\n");
    text += Button("close", 616, 4, "x");
    text += QStringLiteral("</map>\n");
    return text;
}

// The names match the defaults in the Xml section of the settings. The main window has to stay
// first, since a test erases the first entry to get a pack without it.
std::vector<std::pair<std::u16string, QString>> AllDescriptions() {
    return {{u"viewer", MainWindowDescription()}, {u"set", SetWindowDescription()},
            {u"auth", AuthWindowDescription()},   {u"change", ChangeWindowDescription()},
            {u"open", OpenWindowDescription()},   {u"about", AboutWindowDescription()},
            {u"map", MapWindowDescription()}};
}

void WriteSkinPictures(const QString& folder) {
    struct Picture {
        const char* name;
        int width;
        int height;
        QColor colour;
    };
    const Picture pictures[] = {
        {"ok", 60, 22, QColor(80, 160, 90)},      {"cancel", 60, 22, QColor(160, 90, 80)},
        {"change", 60, 22, QColor(90, 110, 170)}, {"x", 18, 18, QColor(200, 60, 60)},
        {"min", 18, 18, QColor(120, 120, 120)},   {"about", 30, 18, QColor(90, 120, 160)},
        {"setup", 30, 18, QColor(160, 140, 80)},  {"open", 56, 24, QColor(70, 130, 180)},
        {"del", 56, 24, QColor(170, 70, 70)},     {"zoom", 56, 24, QColor(70, 150, 110)},
        {"tab", 90, 24, QColor(80, 90, 110)},     {"transport", 34, 26, QColor(110, 120, 140)},
        {"photo", 34, 26, QColor(140, 110, 150)},
    };
    // Three files for each entry, one per button state: ok.bmp, ok_h.bmp and ok_c.bmp. Hover is
    // the base colour made 30 percent brighter, click the same colour darkened by a factor of 1.4.
    for (const Picture& picture : pictures) {
        for (const char* suffix : {"", "_h", "_c"}) {
            QImage image(picture.width, picture.height, QImage::Format_RGB888);
            QColor colour = picture.colour;
            if (suffix[0] != '\0') {
                colour = suffix[1] == 'h' ? colour.lighter(130) : colour.darker(140);
            }
            image.fill(colour);
            QPainter painter(&image);
            painter.setPen(colour.lighter(160));
            // With a pen one pixel wide the outline reaches one pixel beyond the given size, so 1
            // is taken off to keep the right and bottom edges inside the picture.
            painter.drawRect(0, 0, picture.width - 1, picture.height - 1);
            // The painter has to be finished before the image it paints on is saved.
            painter.end();
            image.save(
                folder + QStringLiteral("/%1%2.bmp")
                             .arg(QString::fromLatin1(picture.name), QString::fromLatin1(suffix)),
                "BMP");
        }
    }
    QImage channel(120, 12, QImage::Format_RGB888);
    channel.fill(QColor(60, 60, 70));
    channel.save(folder + QStringLiteral("/channel.bmp"), "BMP");
    QImage active(120, 12, QImage::Format_RGB888);
    active.fill(QColor(90, 170, 230));
    active.save(folder + QStringLiteral("/active.bmp"), "BMP");
    QImage thumb(12, 12, QImage::Format_RGB888);
    // The background is the sliders' transcolor, so only the disc painted over it remains visible.
    // Painting is not antialiased by default, which leaves no mixed colours at the rim that would
    // fail to match.
    thumb.fill(QColor(255, 0, 255));
    QPainter painter(&thumb);
    painter.setBrush(QColor(230, 230, 240));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 12, 12);
    painter.end();
    thumb.save(folder + QStringLiteral("/thumb.bmp"), "BMP");
}

// Renders the window into a picture and overwrites an earlier one of the same name. The result of
// saving is not checked, so the path is returned even when no file was written.
QString SaveScreenshot(QWidget& window, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QString path = folder + QStringLiteral("/%1.png").arg(name);
    window.grab().save(path);
    return path;
}

namespace {

// For company "A" and subkey "Config" this gives Software\A\Viewer\Config. An empty subkey gives
// the viewer's own key, with no trailing backslash.
std::u16string Subkey(const QString& company, const QString& subkey) {
    QString path = QStringLiteral("Software\\%1\\Viewer").arg(company);
    if (!subkey.isEmpty()) {
        path += QStringLiteral("\\") + subkey;
    }
    return path.toStdU16String();
}

}  // namespace

// Returns whether the backend could read the value, so a test can tell a value that is absent from
// one that is stored empty.
bool StoredText(const QString& company, const QString& subkey, const QString& name,
                std::u16string& value) {
    return SettingsBackend::Shared().ReadText(SettingsRoot::CurrentUser, Subkey(company, subkey),
                                              name.toStdU16String(), value);
}

bool StoredDword(const QString& company, const QString& subkey, const QString& name,
                 uint32_t& value) {
    return SettingsBackend::Shared().ReadDword(SettingsRoot::CurrentUser, Subkey(company, subkey),
                                               name.toStdU16String(), value);
}

// Has to run before the window under test loads its settings. A failed write marks the test as
// failed but ends only this helper.
void StoreText(const QString& company, const QString& subkey, const QString& name,
               const std::u16string& value) {
    ASSERT_TRUE(SettingsBackend::Shared().WriteText(
        SettingsRoot::CurrentUser, Subkey(company, subkey), name.toStdU16String(), value));
}

void StoreDword(const QString& company, const QString& subkey, const QString& name,
                uint32_t value) {
    ASSERT_TRUE(SettingsBackend::Shared().WriteDword(
        SettingsRoot::CurrentUser, Subkey(company, subkey), name.toStdU16String(), value));
}

// The password is captured by value, because the step runs long after this call has returned.
// Another window, such as one still closing, makes the step return false and wait for the next
// tick.
void EnterPassword(ModalScript& script, const QString& password) {
    script.Add([password](QWidget* modal) {
        auto* auth = ModalOf<CAuthDlg>(modal);
        if (auth == nullptr) {
            return false;
        }
        SetEditText(*auth, QStringLiteral("pw"), password);
        ClickButton(*auth, QStringLiteral("ok"));
        return true;
    });
}
