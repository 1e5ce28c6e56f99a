/*
 * Drives the dialogs for setting, entering and changing a password through their controls and
 * checks what each hands back. SetUp puts the skin descriptions into the shared CSkinResources; a
 * test builds a dialog from one of them by name and queues steps in a ModalScript before exec()
 * blocks, and the steps then type and click while the dialog is modal. Refused input shows up as
 * recorded message boxes. The last two tests take the descriptions away or damage them, to see
 * exec() fail with an error box.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <fstream>

#include "../app/viewer_fixture.h"
#include "password/auth_dlg.h"
#include "password/change_dlg.h"
#include "password/password_digest.h"
#include "password/password_hash.h"
#include "password/set_dlg.h"
#include "skin/control_kind_table.h"
#include "skin/skin_pack_reader.h"
#include "skin/skin_pack_writer.h"
#include "skin/skin_resources.h"

namespace {

// Registering at namespace scope runs before main, so the environment is in place when GoogleTest
// starts the tests. GoogleTest owns the object and deletes it.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

class PasswordDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is new for each test, while the current directory and the skin resources
        // belong to the whole process, so both are set again here. Clearing first keeps
        // descriptions a previous test loaded, such as a damaged "auth", from reaching this one.
        QDir::setCurrent(folder_.SkinFolder());
        CSkinResources::Instance().Clear();
        AddDescription(u"set", SetWindowDescription());
        AddDescription(u"auth", AuthWindowDescription());
        AddDescription(u"change", ChangeWindowDescription());
    }

    ViewerFolder folder_;
    MessageBoxRecorder boxes_;
};

const QString kRejection = QStringLiteral("Check the password.");

// exec() does not return until the dialog closes, so the step has to be queued beforehand. Four
// attempts are refused, each leaving the dialog open with one box, and the fifth ends it with
// IDOK; that makes the four equal texts checked below.
TEST_F(PasswordDialogsTest, SetDialogAcceptsOnlyAConfirmedPassword) {
    CSetDlg dialog(QStringLiteral("set"));
    ModalScript script;
    script.Add([&](QWidget* modal) {
        if (modal != &dialog) {
            return false;
        }
        struct Attempt {
            const char* fresh;
            const char* confirmation;
        };
        // Empty, missing confirmation, different confirmation, different letter case.
        const Attempt rejected[] = {{"", ""}, {"abc", ""}, {"abc", "abd"}, {"abc", "ABC"}};
        for (const Attempt& attempt : rejected) {
            SetEditText(dialog, QStringLiteral("n_pw"), QString::fromLatin1(attempt.fresh));
            SetEditText(dialog, QStringLiteral("c_pw"), QString::fromLatin1(attempt.confirmation));
            ClickButton(dialog, QStringLiteral("ok"));
            EXPECT_TRUE(dialog.isVisible()) << attempt.fresh << "/" << attempt.confirmation;
        }
        SaveScreenshot(dialog, QStringLiteral("set_password"));
        SetEditText(dialog, QStringLiteral("n_pw"), QStringLiteral("abc"));
        SetEditText(dialog, QStringLiteral("c_pw"), QStringLiteral("abc"));
        ClickButton(dialog, QStringLiteral("ok"));
        return true;
    });
    EXPECT_EQ(dialog.exec(), IDOK);
    EXPECT_EQ(boxes_.Texts(), std::vector<QString>(4, kRejection));
    // The new password leaves the dialog as a hash in the Argon2id form and not as text, so it is
    // checked with VerifyPassword and not by comparing strings.
    EXPECT_EQ(StoredFormOf(dialog.NewSignature()), StoredPasswordForm::Argon2id);
    EXPECT_TRUE(VerifyPassword(u"abc", dialog.NewSignature()));
}

TEST_F(PasswordDialogsTest, SetDialogCancelAndCloseGiveNothing) {
    for (const char* button : {"cancel", "close"}) {
        CSetDlg dialog(QStringLiteral("set"));
        ModalScript script;
        script.Add([&](QWidget* modal) {
            if (modal != &dialog) {
                return false;
            }
            // Both fields hold a matching pair that the ok button would accept, so the empty
            // signature afterwards comes from the button pressed and not from refused input.
            SetEditText(dialog, QStringLiteral("n_pw"), QStringLiteral("abc"));
            SetEditText(dialog, QStringLiteral("c_pw"), QStringLiteral("abc"));
            ClickButton(dialog, QString::fromLatin1(button));
            return true;
        });
        EXPECT_EQ(dialog.exec(), IDCANCEL) << button;
        EXPECT_TRUE(dialog.NewSignature().empty());
    }
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(PasswordDialogsTest, AuthDialogHandsTheEnteredPasswordToTheCaller) {
    std::u16string stored = HashPassword(u"abc");
    CAuthDlg dialog(QStringLiteral("auth"), &stored);
    dialog.SetChangeDescription(QStringLiteral("change"));
    ModalScript script;
    script.Add([&](QWidget* modal) {
        if (modal != &dialog) {
            return false;
        }
        ClickButton(dialog, QStringLiteral("ok"));  // nothing entered
        EXPECT_TRUE(dialog.isVisible());
        SaveScreenshot(dialog, QStringLiteral("auth_password"));
        // The stored hash is of "abc", yet "Abc" closes the dialog with IDOK: the dialog refuses a
        // missing entry but leaves the comparison to its caller.
        SetEditText(dialog, QStringLiteral("pw"), QStringLiteral("Abc"));
        ClickButton(dialog, QStringLiteral("ok"));
        return true;
    });
    EXPECT_EQ(dialog.exec(), IDOK);
    EXPECT_EQ(boxes_.Texts(), std::vector<QString>{kRejection});
    EXPECT_EQ(dialog.EnteredPassword(), u"Abc");
    // The caller's check: letter case counts.
    EXPECT_FALSE(CheckPasswordAndUpgrade(dialog.EnteredPassword(), stored));
    // CheckPasswordAndUpgrade empties the entered password it is given, even when the check fails,
    // so a caller that still needs the text has to take it before.
    EXPECT_TRUE(dialog.EnteredPassword().empty());
}

TEST_F(PasswordDialogsTest, ChangeFromTheAuthDialogReplacesTheStoredValue) {
    // The value starts in the PasswordDigest form, which gives the same result for the same
    // password; the second step relies on that to see that a refused attempt changed nothing. The
    // successful change then writes through the pointer given to the dialog and leaves the
    // Argon2id form.
    std::u16string stored = PasswordDigest(u"old");
    CAuthDlg dialog(QStringLiteral("auth"), &stored);
    dialog.SetChangeDescription(QStringLiteral("change"));
    ModalScript script;
    script.Add([&](QWidget* modal) {
        if (modal != &dialog) {
            return false;
        }
        // This click does not return until the change window has closed, so the second step runs
        // in full while this one is still waiting. The order is: first step up to here, second
        // step, then the rest of the first.
        ClickButton(dialog, QStringLiteral("change"));  // runs the change window, nested
        QCoreApplication::processEvents();
        // Back from a successful change, the password field has the keyboard again, so the
        // new password can be typed at once (the window is activated through the event
        // queue).
        QWidget* field = dialog.FindControl(kSkinEditBox, QStringLiteral("pw"));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(field != nullptr && focused != nullptr &&
                    (focused == field || field->isAncestorOf(focused)))
            << (focused != nullptr ? focused->metaObject()->className() : "no focus");
        SetEditText(dialog, QStringLiteral("pw"), QStringLiteral("new"));
        ClickButton(dialog, QStringLiteral("ok"));
        return true;
    });
    script.Add([&](QWidget* modal) {
        auto* change = ModalOf<CChangeDlg>(modal);
        if (change == nullptr) {
            return false;
        }
        SaveScreenshot(*change, QStringLiteral("change_password"));
        struct Attempt {
            const char* old;
            const char* fresh;
            const char* confirmation;
        };
        const Attempt rejected[] = {
            {"", "new", "new"},     // no old password
            {"OLD", "new", "new"},  // old password in another case
            {"old", "", ""},        // no new password
            {"old", "new", "neW"},  // confirmation differs
        };
        for (const Attempt& attempt : rejected) {
            SetEditText(*change, QStringLiteral("pw"), QString::fromLatin1(attempt.old));
            SetEditText(*change, QStringLiteral("n_pw"), QString::fromLatin1(attempt.fresh));
            SetEditText(*change, QStringLiteral("c_pw"), QString::fromLatin1(attempt.confirmation));
            ClickButton(*change, QStringLiteral("change"));
            EXPECT_EQ(stored, PasswordDigest(u"old")) << attempt.old << "/" << attempt.fresh;
        }
        SetEditText(*change, QStringLiteral("pw"), QStringLiteral("old"));
        SetEditText(*change, QStringLiteral("n_pw"), QStringLiteral("new"));
        SetEditText(*change, QStringLiteral("c_pw"), QStringLiteral("new"));
        ClickButton(*change, QStringLiteral("change"));
        return true;
    });
    EXPECT_EQ(dialog.exec(), IDOK);
    EXPECT_EQ(boxes_.Texts(), std::vector<QString>(4, kRejection));
    EXPECT_EQ(StoredFormOf(stored), StoredPasswordForm::Argon2id);
    EXPECT_FALSE(VerifyPassword(u"old", stored));
    EXPECT_TRUE(CheckPasswordAndUpgrade(dialog.EnteredPassword(), stored));
}

TEST_F(PasswordDialogsTest, ChangeWithoutStoredPasswordNeedsNoOldOne) {
    // With no stored value there is nothing to confirm, so the step leaves the "pw" field alone
    // and the change still goes through.
    std::u16string stored;
    CChangeDlg change(QStringLiteral("change"), &stored);
    ModalScript script;
    script.Add([&](QWidget* modal) {
        if (modal != &change) {
            return false;
        }
        SetEditText(change, QStringLiteral("n_pw"), QStringLiteral("first"));
        SetEditText(change, QStringLiteral("c_pw"), QStringLiteral("first"));
        ClickButton(change, QStringLiteral("change"));
        return true;
    });
    EXPECT_EQ(change.exec(), IDOK);
    EXPECT_TRUE(VerifyPassword(u"first", stored));
}

TEST_F(PasswordDialogsTest, MissingDescriptionShowsTheFixedBoxAndCloses) {
    CSkinResources::Instance().Clear();
    std::u16string stored;
    CSetDlg set(QStringLiteral("set"));
    EXPECT_NE(set.exec(), IDOK);
    CAuthDlg auth(QStringLiteral("auth"), &stored);
    EXPECT_NE(auth.exec(), IDOK);
    CChangeDlg change(QStringLiteral("change"), &stored);
    EXPECT_NE(change.exec(), IDOK);
    ASSERT_EQ(boxes_.boxes.size(), 3u);
    for (const MessageBoxRequest& box : boxes_.boxes) {
        EXPECT_EQ(box.text,
                  QStringLiteral("Fail to load skin xml file.\nReinstall program, please."));
        EXPECT_EQ(box.caption, QStringLiteral("Error"));
        EXPECT_EQ(box.style & 0xF0u, MB_ICONERROR);
    }
}

TEST_F(PasswordDialogsTest, PackWithTheWrongKeyFailsTheLoadInsteadOfAnEmptyWindow) {
    CSkinPackWriter writer;
    ASSERT_TRUE(writer.AddDescription(u"auth", AuthWindowDescription().toStdU16String()));
    std::vector<uint8_t> pack = writer.Build(u"wrong.vrk");
    // XOR with a nonzero value is sure to alter the byte, whatever it was. Done after Build, it
    // leaves the text encoded under the old key, which decodes to garbage under the new one.
    pack[SkinPackLayout::kKeyOffset] ^= 0x5A;
    const std::string path = (folder_.Path() + QStringLiteral("/wrong.vrk")).toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pack.data()),
                  static_cast<std::streamsize>(pack.size()));
    }
    // Drops the readable "auth" from SetUp, so the one found below can only come from the pack.
    // Its being found rules out a missing description as the cause of the failure.
    CSkinResources::Instance().Clear();
    ASSERT_TRUE(LoadSkinPack(path)) << "the pack itself reads; only its text is garbage";
    ASSERT_NE(FindDescription(u"auth"), nullptr);

    std::u16string stored = PasswordDigest(u"abc");
    CAuthDlg auth(QStringLiteral("auth"), &stored);
    EXPECT_NE(auth.exec(), IDOK);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text,
              QStringLiteral("Fail to load skin xml file.\nReinstall program, please."));
    EXPECT_EQ(stored, PasswordDigest(u"abc"));
}

}  // namespace
