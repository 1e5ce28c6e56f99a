/*
 * Opens the camera settings window on a temporary card folder, works its controls as a user would,
 * and compares the files left on the card byte by byte. CardImage supplies the settings file, Run
 * shows the window and performs a test's step while it is open, and the test then patches its own
 * copy of the image to say what should have changed. Message boxes and the folder browser are
 * replaced by recorders, so nothing waits for a person. The configuration object belongs to the
 * fixture and is shared by the windows of one test, so edits held in memory can outlive a window.
 */
#include "card/setup_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../app/viewer_fixture.h"
#include "card/corvane_config.h"
#include "controls/edit_ex.h"
#include "platform/browse_for_folder.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/skin_date_time_picker.h"
#include "skin/skin_resources.h"

namespace {

// Runs the event loop until `condition` holds; false when `timeoutMs` passed first.
bool SpinUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        // The condition is asked before the time, so one that already holds succeeds even with a
        // timeout of 0, and it gets a last look after the final wait.
        if (elapsed.elapsed() >= timeoutMs) {
            return false;
        }
        // Timers and posted events run only while events are processed; merely sleeping here would
        // leave the window frozen and the condition unchanged.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The constant exists for its initialiser, which registers the environment before the tests run.
// GoogleTest owns the object from then on and deletes it.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

using Bytes = std::vector<uint8_t>;

const QString kDescription = QStringLiteral("setup.xml");

// Writes the value with its lowest byte first, so 0xCDAB with size 2 becomes AB CD. Size may be at
// most 4, as a larger shift is undefined for 32 bits, and the caller keeps offset + size inside
// the image.
void Put(Bytes& image, size_t offset, size_t size, uint32_t value) {
    for (size_t i = 0; i < size; ++i) {
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Copies exactly `size` bytes, zeros inside the text included, which a string copy would stop at.
// The literal must be at least that long, counting its closing zero.
void PutText(Bytes& image, size_t offset, const char* text, size_t size) {
    std::memcpy(image.data() + offset, text, size);
}

// A settings file whose uninterpreted bytes all differ from their neighbours, so that a byte
// written in the wrong place shows.
Bytes CardImage() {
    Bytes image(CSDConfig::kImageSize);
    for (size_t i = 0; i < image.size(); ++i) {
        // Neighbours differ by 7 modulo 256: 3, 10, 17 and so on. The fields the tests know are
        // laid over this pattern afterwards.
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Fills the 16-byte number field with 6 characters, a zero, 8 more characters and a zero. The
    // part behind the first zero shows whether a save touches more than it has to.
    PutText(image, 80, "CAR-42\0TAILTAIL\0", 16);
    Put(image, 132, 4, 3);       // se_level
    Put(image, 148, 4, 0);       // re_frame
    Put(image, 160, 4, 5);       // sp_volume
    // Read as 32 bits together with the next two bytes, this would be 0xCDAB0001 instead of 1.
    Put(image, 176, 2, 1);       // au_enable, 16 bits; 178-179 are not its own
    Put(image, 178, 2, 0xCDAB);  //
    Put(image, 184, 4, 0);       // re_quality: no valid entry
    Put(image, 192, 4, 9);       // ti_zone: UTC+09:00
    Put(image, 200, 4, 1);       // au_parking
    Put(image, 220, 4, 2);       // pa_slevel
    return image;
}

// Gives each test an empty card folder, a fresh configuration and empty recorders. The skin is
// loaded once for the whole suite.
class SetupDlgTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        const QString bin = QCoreApplication::applicationDirPath();
        ASSERT_TRUE(LoadSkinPack((bin + QStringLiteral("/tark810.vrk")).toStdString()))
            << "the default skin is built with the test";
    }

protected:
    void SetUp() override {
        // The current folder belongs to the whole process, so it is set again for each test.
        ASSERT_TRUE(
            QDir::setCurrent(QCoreApplication::applicationDirPath() + QStringLiteral("/skin")));
        // Records each request and answers with browseAnswer_. That is empty unless a test sets
        // it, which counts as a cancelled browse.
        previousBrowse_ = SetBrowseForFolderHandler([this](const BrowseForFolderRequest& request) {
            browses_.push_back(request);
            return browseAnswer_;
        });
    }
    // The handler holds a pointer to this fixture, so it must be taken out before the fixture is
    // destroyed.
    void TearDown() override { SetBrowseForFolderHandler(previousBrowse_); }

    QString Card() const { return card_.path(); }
    QString SettingsPath() const { return Card() + QStringLiteral("/SETUP/config.cfg"); }
    QString ClockPath() const { return Card() + QStringLiteral("/data_time.cfg"); }

    void WriteSettings(const Bytes& image) {
        // Opening a file for writing does not create its folder, so SETUP has to exist first.
        ASSERT_TRUE(QDir().mkpath(Card() + QStringLiteral("/SETUP")));
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    }
    // A file that cannot be opened gives an empty result, so a comparison with an image fails
    // instead of crashing.
    static Bytes ReadBytes(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray data = file.readAll();
        return Bytes(data.begin(), data.end());
    }

    // Runs the window on the card; `step` acts once the card has been read.
    int Run(CSetupDlg& dialog, const std::function<void(CSetupDlg&)>& step) {
        // Path and configuration must be set before exec(), because the window reads the card
        // while it opens. The step has to close the window, by saving or cancelling, since exec()
        // returns only then.
        dialog.SetCardPath(Card());
        dialog.SetConfig(&config_);
        ModalScript script;
        script.Add([&](QWidget* modal) {
            // Another modal window may be on top. Returning false says the step has not been done
            // yet.
            if (modal != &dialog) {
                return false;
            }
            step(dialog);
            return true;
        });
        return dialog.exec();
    }

    // Null when the control is missing or is no combo box, so callers check the result before
    // using it.
    static QComboBox* List(CSetupDlg& dialog, const char* name) {
        return qobject_cast<QComboBox*>(
            dialog.FindControl(kSkinComboBox, QString::fromLatin1(name)));
    }
    // As the user picks an entry: the list reports the choice to the window.
    static void Choose(CSetupDlg& dialog, const char* name, int index) {
        QComboBox* list = List(dialog, name);
        ASSERT_NE(list, nullptr) << name;
        // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the signal is emitted by hand afterwards.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    static QCheckBox* ClockBox(CSetupDlg& dialog) {
        return qobject_cast<QCheckBox*>(
            dialog.FindControl(kSkinCheckBox, QStringLiteral("ti_save")));
    }
    // Date and time pickers share one class, so the kind is needed to find the right control.
    static CSkinDateTimePicker* Picker(CSetupDlg& dialog, int kind, const char* name) {
        return qobject_cast<CSkinDateTimePicker*>(
            dialog.FindControl(kind, QString::fromLatin1(name)));
    }
    static CEditEx* CameraNumber(CSetupDlg& dialog) {
        return qobject_cast<CEditEx*>(dialog.FindControl(kSkinEditBox, QStringLiteral("ca_num")));
    }

    QTemporaryDir card_;
    // Lives as long as the test, not the window. A second window therefore starts with the edits
    // of the first still in memory.
    CCorvaneConfig config_{u"TARK-810"};
    MessageBoxRecorder boxes_;
    BrowseForFolderHandler previousBrowse_;
    QString browseAnswer_;
    std::vector<BrowseForFolderRequest> browses_;
};

TEST_F(SetupDlgTest, FillsTheControlsFromTheCardAndCancelWritesNothing) {
    const Bytes image = CardImage();
    WriteSettings(image);
    CSetupDlg dialog(kDescription);
    const int result = Run(dialog, [&](CSetupDlg& setup) {
        struct Expected {
            const char* name;
            int index;
        };
        // ti_zone 9 is the 22nd entry; re_quality 0 lies before the first entry; au_enable
        // is read from 16 bits, so the bytes after it do not make it out of range.
        const Expected expected[] = {{"se_level", 3},   {"re_frame", 0},    {"sp_volume", 5},
                                     {"au_enable", 1},  {"re_quality", -1}, {"ti_zone", 21},
                                     {"au_parking", 1}, {"pa_slevel", 2}};
        for (const Expected& entry : expected) {
            QComboBox* list = List(setup, entry.name);
            ASSERT_NE(list, nullptr) << entry.name;
            EXPECT_EQ(list->currentIndex(), entry.index) << entry.name;
        }
        EXPECT_EQ(List(setup, "ti_zone")->currentText(), QStringLiteral("UTC+09:00"));
        ASSERT_NE(CameraNumber(setup), nullptr);
        EXPECT_EQ(CameraNumber(setup)->Text(), QStringLiteral("CAR-42"));
        ASSERT_NE(ClockBox(setup), nullptr);
        EXPECT_FALSE(ClockBox(setup)->isChecked());
        // The pickers can be used only while the clock box is checked, and it starts unchecked
        // whatever the card holds.
        EXPECT_FALSE(Picker(setup, kSkinDate, "ti_date")->isEnabled());
        EXPECT_FALSE(Picker(setup, kSkinTime, "ti_time")->isEnabled());
        EXPECT_FALSE(setup.ClockSettingOn());
        SaveScreenshot(setup, QStringLiteral("camera_settings"));

        // A list, the number box and the clock box are all changed first, so that cancelling has
        // something to throw away.
        Choose(setup, "se_level", 0);
        SetEditText(setup, QStringLiteral("ca_num"), QStringLiteral("X"));
        ClockBox(setup)->click();
        ClickButton(setup, QStringLiteral("cancel"));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(ReadBytes(SettingsPath()), image);
    EXPECT_FALSE(QFile::exists(ClockPath()));
    EXPECT_TRUE(browses_.empty());
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(dialog.CardPath(), Card());
}

TEST_F(SetupDlgTest, EveryWayOfCancellingWritesNothingAndTheNextOpeningShowsTheCard) {
    const Bytes image = CardImage();
    WriteSettings(image);
    // Three routes to the same end: the skin's own button, the window message, and reject(), which
    // is what a QDialog runs for the Escape key.
    const std::vector<std::pair<const char*, std::function<void(CSetupDlg&)>>> ways = {
        {"close button", [](CSetupDlg& d) { ClickButton(d, QStringLiteral("close")); }},
        {"close request", [](CSetupDlg& d) { SendMessage(&d, WM_CLOSE); }},
        {"escape", [](CSetupDlg& d) { d.reject(); }},
    };
    for (const auto& entry : ways) {
        const char* way = entry.first;
        const auto& cancel = entry.second;
        CSetupDlg dialog(kDescription);
        const int result = Run(dialog, [&](CSetupDlg& setup) {
            Choose(setup, "sp_volume", 0);
            Choose(setup, "ti_zone", 0);
            cancel(setup);
        });
        EXPECT_EQ(result, IDCANCEL) << way;
        EXPECT_EQ(ReadBytes(SettingsPath()), image) << way;
        // The edit stays in memory until the card is read again.
        EXPECT_EQ(config_.Index(u"ti_zone"), 0) << way;

        // Uses the same configuration, which still holds the cancelled edits. Seeing 5 and 21
        // again proves that opening reads the card afresh.
        CSetupDlg again(kDescription);
        Run(again, [&](CSetupDlg& setup) {
            EXPECT_EQ(List(setup, "sp_volume")->currentIndex(), 5) << way;
            EXPECT_EQ(List(setup, "ti_zone")->currentIndex(), 21) << way;
            ClickButton(setup, QStringLiteral("cancel"));
        });
    }
    EXPECT_FALSE(QFile::exists(ClockPath()));
}

TEST_F(SetupDlgTest, SavedFieldsLandAtTheirOffsetsAndNothingElseChanges) {
    Bytes expected = CardImage();
    WriteSettings(expected);
    CSetupDlg dialog(kDescription);
    const int result = Run(dialog, [&](CSetupDlg& setup) {
        Choose(setup, "se_level", 1);
        Choose(setup, "re_frame", 1);
        Choose(setup, "sp_volume", 2);
        Choose(setup, "au_enable", 0);
        Choose(setup, "re_quality", 2);
        Choose(setup, "ti_zone", 0);
        Choose(setup, "au_parking", 0);
        Choose(setup, "pa_slevel", 1);
        // Ä takes two bytes in UTF-8, so the field receives C3 84 42 and a zero. Only bytes 80 to
        // 83 change; 84 to 95 keep what the old number left there.
        SetEditText(setup, QStringLiteral("ca_num"), QStringLiteral("ÄB"));
        // Saved at once: the box's posted change report has not arrived yet.
        ClickButton(setup, QStringLiteral("save"));
    });
    EXPECT_EQ(result, IDOK);
    Put(expected, 132, 4, 1);
    Put(expected, 148, 4, 1);
    Put(expected, 160, 4, 2);
    Put(expected, 176, 2, 0);  // 16 bits: 178 and 179 keep 0xAB 0xCD
    // Index 2 is stored as 3, because this list counts from 1. That is also why the 0 in CardImage
    // matches no entry.
    Put(expected, 184, 4, 3);
    // A negative zone is stored in two's complement: -12 is 0xFFFFFFF4, written as F4 FF FF FF.
    Put(expected, 192, 4, static_cast<uint32_t>(-12));
    Put(expected, 200, 4, 0);
    // The text literal below is split before B because B is a hexadecimal digit and would
    // otherwise become part of the \x84 escape.
    Put(expected, 220, 4, 1);
    // A shorter number ends in a zero and leaves the rest of the old field.
    PutText(expected, 80,
            "\xC3\x84"
            "B\0",
            4);
    // Compares the whole file, so a stray write between the known fields fails as well.
    EXPECT_EQ(ReadBytes(SettingsPath()), expected);
    EXPECT_FALSE(QFile::exists(ClockPath()));
}

TEST_F(SetupDlgTest, OpeningAndSavingKeepsEveryByteEvenOfANumberThatIsNotText) {
    Bytes image = CardImage();
    // Bytes that are not UTF-8, filling the field without a zero.
    PutText(image, 80,
            "\xFF\xFE"
            "AB\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B",
            16);
    WriteSettings(image);
    CSetupDlg dialog(kDescription);
    const int result = Run(dialog, [&](CSetupDlg& setup) {
        // That report must not count as an edit. Text made from bytes such as FF FE cannot be
        // turned back into the same bytes, so saving it would alter the number on the card.
        QCoreApplication::sendPostedEvents();  // filling the box reported a change
        ClickButton(setup, QStringLiteral("save"));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(ReadBytes(SettingsPath()), image);
}

TEST_F(SetupDlgTest, TheCameraNumberBoxTakesNoMoreThanTheFieldHolds) {
    WriteSettings(CardImage());
    CSetupDlg dialog(kDescription);
    const int result = Run(dialog, [&](CSetupDlg& setup) {
        QLineEdit* edit = CameraNumber(setup)->Edit();
        edit->setText(QStringLiteral("ABCDEFGHIJKLMNO"));
        // The limit counts UTF-8 bytes, not characters: 15 + 2 = 17 exceeds the 16 of the field,
        // so the whole insertion is refused, while the one-byte P still fits.
        edit->insert(QStringLiteral("é"));  // two bytes: one too many
        EXPECT_EQ(edit->text(), QStringLiteral("ABCDEFGHIJKLMNO"));
        edit->insert(QStringLiteral("P"));
        EXPECT_EQ(edit->text(), QStringLiteral("ABCDEFGHIJKLMNOP"));
        ClickButton(setup, QStringLiteral("save"));
    });
    EXPECT_EQ(result, IDOK);
    const Bytes saved = ReadBytes(SettingsPath());
    ASSERT_EQ(saved.size(), CSDConfig::kImageSize);
    // A full field has no closing zero, so the text is built from a range of exactly 16 bytes.
    EXPECT_EQ(std::string(saved.begin() + 80, saved.begin() + 96), "ABCDEFGHIJKLMNOP");
    // First byte behind the field. A terminator written after 16 characters would land here and
    // replace it with 0.
    EXPECT_EQ(saved[96], CardImage()[96]);
}

TEST_F(SetupDlgTest, UntouchedPickersFollowTheClockAndSaveWritesTheTimeOfTheSave) {
    WriteSettings(CardImage());
    CSetupDlg dialog(kDescription);
    // secsTo() is negative when the shown time lies ahead, so the absolute value is compared.
    const auto secondsFromNow = [](const QDateTime& shown) {
        return std::abs(shown.secsTo(QDateTime::currentDateTime()));
    };
    const int result = Run(dialog, [&](CSetupDlg& setup) {
        CSkinDateTimePicker* date = Picker(setup, kSkinDate, "ti_date");
        CSkinDateTimePicker* time = Picker(setup, kSkinTime, "ti_time");
        EXPECT_LE(secondsFromNow(QDateTime(date->date(), time->time())), 2);
        // Values left from the moment the window opened, long ago (not reported).
        date->SetSystemTime(QDateTime(QDate(2012, 3, 5), QTime(0, 0)));
        // Each picker gets a false other half: the date picker holds midnight and the time picker
        // the year 2000. Neither may show up in the composed text, which takes the date from one
        // and the time from the other.
        time->SetSystemTime(QDateTime(QDate(2000, 1, 1), QTime(19, 4, 9)));
        // Nothing has been reported yet, so no text is composed until the box is checked.
        EXPECT_TRUE(setup.ClockText().isEmpty());
        ClockBox(setup)->click();
        EXPECT_TRUE(setup.ClockSettingOn());
        EXPECT_TRUE(date->isEnabled());
        EXPECT_TRUE(time->isEnabled());
        EXPECT_EQ(setup.ClockText(), QStringLiteral("2012 03 05 19 04 09"));
        // The pickers catch up only when events run. Three seconds leave room for an update that
        // comes once a second or so.
        EXPECT_TRUE(SpinUntil(
            [&] { return secondsFromNow(QDateTime(date->date(), time->time())) <= 2; }, 3000))
            << "the pickers show the clock again";
        ClickButton(setup, QStringLiteral("save"));
    });
    EXPECT_EQ(result, IDOK);
    const Bytes clock = ReadBytes(ClockPath());
    // Reads the saved text back as a time. It must lie near the present, not in 2012, which shows
    // that saving does not reuse the text composed when the box was checked.
    const QDateTime written =
        QDateTime::fromString(QString::fromStdString(std::string(clock.begin(), clock.end())),
                              QStringLiteral("yyyy MM dd HH mm ss"));
    ASSERT_TRUE(written.isValid());
    EXPECT_LE(secondsFromNow(written), 2);
}

TEST_F(SetupDlgTest, APickerChangedWhileTheClockIsOffIsComposedButNotWritten) {
    WriteSettings(CardImage());
    {
        CSetupDlg dialog(kDescription);
        const int result = Run(dialog, [&](CSetupDlg& setup) {
            // Unlike SetSystemTime() above, setTime() and setDate() report a change, so the text
            // is composed although the clock box is off.
            Picker(setup, kSkinTime, "ti_time")->setTime(QTime(8, 30, 0));
            Picker(setup, kSkinDate, "ti_date")->setDate(QDate(2026, 12, 24));
            EXPECT_TRUE(setup.ClockText().startsWith(QStringLiteral("2026 12 24 08 30 00")));
            ClickButton(setup, QStringLiteral("save"));
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_FALSE(QFile::exists(ClockPath()));
    }
    {
        // Checked, then unchecked again: the clock setting decides, not the composed text.
        CSetupDlg dialog(kDescription);
        Run(dialog, [&](CSetupDlg& setup) {
            ClockBox(setup)->click();
            // Changed while the clock is on, so a composed text exists when the box is unchecked
            // again. Saving must still leave the clock file out.
            Picker(setup, kSkinDate, "ti_date")->setDate(QDate(2026, 12, 25));
            ClockBox(setup)->click();
            EXPECT_FALSE(setup.ClockSettingOn());
            EXPECT_FALSE(Picker(setup, kSkinDate, "ti_date")->isEnabled());
            ClickButton(setup, QStringLiteral("save"));
        });
        EXPECT_FALSE(QFile::exists(ClockPath()));
    }
    {
        // Checked later: composed again from both pickers.
        CSetupDlg dialog(kDescription);
        Run(dialog, [&](CSetupDlg& setup) {
            // Picked before the box is checked, and the date must survive that: a picker that was
            // changed no longer follows the clock. The later time replaces 23:59:58, giving 2027
            // 01 02 00 00 01.
            Picker(setup, kSkinDate, "ti_date")->setDate(QDate(2027, 1, 2));
            Picker(setup, kSkinTime, "ti_time")->setTime(QTime(23, 59, 58));
            ClockBox(setup)->click();
            Picker(setup, kSkinTime, "ti_time")->setTime(QTime(0, 0, 1));
            ClickButton(setup, QStringLiteral("save"));
        });
        const Bytes clock = ReadBytes(ClockPath());
        EXPECT_EQ(std::string(clock.begin(), clock.end()), "2027 01 02 00 00 01");
    }
}

TEST_F(SetupDlgTest, DefaultsFillTheListsAndSwitchTheClockOff) {
    Bytes expected = CardImage();
    WriteSettings(expected);
    CSetupDlg dialog(kDescription);
    const int result = Run(dialog, [&](CSetupDlg& setup) {
        // The clock is switched on first, so the defaults have something to switch off.
        ClockBox(setup)->click();
        ASSERT_TRUE(setup.ClockSettingOn());
        ClickButton(setup, QStringLiteral("default"));
        EXPECT_FALSE(ClockBox(setup)->isChecked());
        EXPECT_FALSE(setup.ClockSettingOn());
        EXPECT_FALSE(Picker(setup, kSkinDate, "ti_date")->isEnabled());
        EXPECT_FALSE(Picker(setup, kSkinTime, "ti_time")->isEnabled());
        EXPECT_EQ(List(setup, "se_level")->currentIndex(), 2);
        EXPECT_EQ(List(setup, "re_quality")->currentIndex(), 1);
        EXPECT_EQ(List(setup, "ti_zone")->currentIndex(), 21);
        EXPECT_EQ(List(setup, "pa_slevel")->currentIndex(), 0);
        EXPECT_TRUE(CameraNumber(setup)->Text().isEmpty());
        ClickButton(setup, QStringLiteral("save"));
    });
    EXPECT_EQ(result, IDOK);
    // The defaults clear all 16 bytes of the number, unlike a shorter number typed in, which
    // leaves the old rest behind its zero.
    std::fill_n(expected.begin() + 80, 16, uint8_t{0});
    Put(expected, 132, 4, 2);
    Put(expected, 148, 4, 1);
    Put(expected, 160, 4, 4);
    Put(expected, 176, 2, 1);
    // Index 1 of the list that counts from 1, so 2 is stored.
    Put(expected, 184, 4, 2);
    Put(expected, 192, 4, 9);
    Put(expected, 200, 4, 1);
    Put(expected, 220, 4, 0);
    EXPECT_EQ(ReadBytes(SettingsPath()), expected);
    EXPECT_FALSE(QFile::exists(ClockPath()));
}

TEST_F(SetupDlgTest, ACardWithoutSettingsAsksForTheCardOnce) {
    QTemporaryDir other;  // a folder without settings
    struct Case {
        const char* what;
        QString answer;
    };
    // An empty answer is a cancelled browse; the other is a real folder that holds no settings.
    // Both must end in a single message and no second question.
    const Case cases[] = {{"browse cancelled", QString()}, {"not a card", other.path()}};
    for (const Case& c : cases) {
        browses_.clear();
        boxes_.boxes.clear();
        browseAnswer_ = c.answer;
        // A folder that does not exist, so reading the settings fails and the browser has to be
        // asked.
        const QString start = Card() + QStringLiteral("/nothing-here");
        const QString back = RunCameraSettings(kDescription, start, &config_, nullptr);
        // The chosen folder is handed back even when it turned out not to be a card, and a
        // cancelled browse gives an empty path.
        EXPECT_EQ(back, c.answer) << c.what;
        ASSERT_EQ(browses_.size(), 1u) << c.what;
        EXPECT_EQ(browses_[0].title, QStringLiteral("SD Card Drive selection.")) << c.what;
        EXPECT_EQ(browses_[0].startFolder, start) << c.what;
        EXPECT_NE(browses_[0].owner, nullptr) << c.what;
        EXPECT_FALSE(browses_[0].allowNewFolders) << c.what;
        ASSERT_EQ(boxes_.boxes.size(), 1u) << c.what;
        EXPECT_TRUE(boxes_.boxes[0].text.startsWith(QStringLiteral("No camera settings")))
            << c.what;
        EXPECT_EQ(boxes_.boxes[0].caption, QStringLiteral("TARK810 Viewer")) << c.what;
        // The low four bits of the style select the buttons. Masking them leaves the icon out of
        // the comparison.
        EXPECT_EQ(boxes_.boxes[0].style & 0x0F, MB_OK) << c.what;
    }

    // The card chosen in the browser is read and handed back.
    WriteSettings(CardImage());
    browses_.clear();
    boxes_.boxes.clear();
    browseAnswer_ = Card();
    CSetupDlg dialog(kDescription);
    // Run() would set the fixture's card, so this window is prepared by hand with an empty path to
    // force the question.
    dialog.SetCardPath(QString());
    dialog.SetConfig(&config_);
    ModalScript script;
    script.Add([&](QWidget* modal) {
        if (modal != &dialog) {
            return false;
        }
        // Zone 9 from the image shows up as index 21, so the card chosen in the browser was really
        // read.
        EXPECT_EQ(List(dialog, "ti_zone")->currentIndex(), 21);
        ClickButton(dialog, QStringLiteral("cancel"));
        return true;
    });
    EXPECT_EQ(dialog.exec(), IDCANCEL);
    EXPECT_EQ(browses_.size(), 1u);
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(dialog.CardPath(), Card());
}

TEST_F(SetupDlgTest, AFailedSaveSaysSoAndKeepsTheWindowOpen) {
    const Bytes image = CardImage();
    WriteSettings(image);
    CSetupDlg dialog(kDescription);
    const int result = Run(dialog, [&](CSetupDlg& setup) {
        Choose(setup, "pa_slevel", 0);
        ClockBox(setup)->click();
        // The card lost its SETUP folder while the window was open.
        ASSERT_TRUE(QDir(Card() + QStringLiteral("/SETUP")).removeRecursively());
        ClickButton(setup, QStringLiteral("save"));
        EXPECT_TRUE(setup.isVisible());
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_TRUE(boxes_.boxes[0].text.contains(QStringLiteral("could not be written")));
        // The card folder itself is still there and could take the clock file. It is left out
        // because the settings could not be saved.
        EXPECT_FALSE(QFile::exists(ClockPath()));
        // Put right, the same edits are saved.
        ASSERT_TRUE(QDir().mkpath(Card() + QStringLiteral("/SETUP")));
        // The settings file was deleted with its folder, so every byte now written comes from
        // memory, including those no control shows.
        ClickButton(setup, QStringLiteral("save"));
    });
    EXPECT_EQ(result, IDOK);
    Bytes expected = image;
    Put(expected, 220, 4, 0);
    EXPECT_EQ(ReadBytes(SettingsPath()), expected);
    // The clock text is 4 + 5 * 2 digits and 5 blanks, 19 bytes, with no line end or closing zero.
    EXPECT_EQ(ReadBytes(ClockPath()).size(), 19u);
}

TEST_F(SetupDlgTest, AMissingDescriptionSaysSoAndReadsNothing) {
    WriteSettings(CardImage());
    CSetupDlg dialog(QStringLiteral("no-such-window.xml"));
    dialog.SetCardPath(Card());
    dialog.SetConfig(&config_);
    // No script is needed to close this window: without its description exec() ends by itself and
    // reports a cancel.
    EXPECT_EQ(dialog.exec(), IDCANCEL);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text,
              QStringLiteral("Fail to load skin xml file.\nReinstall program, please."));
    EXPECT_EQ(boxes_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes_.boxes[0].style, MB_ICONERROR);
    EXPECT_TRUE(browses_.empty());
    // The card does hold settings, so an image that is still all zeros proves that it was not
    // read.
    EXPECT_EQ(config_.SettingsImage(), CSDConfig::Image{});
}

}  // namespace
