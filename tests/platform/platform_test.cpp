/*
 * Checks the layer that gives the application Windows-style messages, timers, message boxes and
 * file filters on top of Qt, along with its cursors and its opening of links and files. A real
 * message box blocks, so it is answered by a zero-delay timer set beforehand; whatever happens
 * later is awaited by running the event loop. Much of the state is global to the process: the main
 * window, the override cursor, the handlers for boxes and links, and the environment. Tests that
 * swap in handlers or alter the environment undo this at the end, because later tests share them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "common/widget_test_support.h"
#include "foundation/user_message.h"
#include "platform/control_id.h"
#include "platform/cursors.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/open_link.h"
#include "platform/save_file_dialog.h"
#include "platform/window_message.h"
#include "platform/window_timers.h"

namespace {

// A window that answers messages: it records them and, for WM_APP, sends itself WM_APP + 1
// from inside the handler, as nested sends do.
class Receiver : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<UINT> seen;
    CWindowTimers timers;
    std::vector<int> fired;

protected:
    // SendMessage returns what the handler leaves in result. For WM_APP the nested send answers 5,
    // so the outer one gives 10 + 5 = 15, and seen holds the outer number first because it is
    // recorded before the nested send. Other events must go on to QWidget::event, which is what
    // calls timerEvent.
    bool event(QEvent* event) override {
        if (CWindowMessage* message = CWindowMessage::From(event)) {
            seen.push_back(message->message);
            if (message->message == WM_APP) {
                message->result = 10 + SendMessage(this, WM_APP + 1, 0, 0);
            } else if (message->message == WM_APP + 1) {
                message->result = 5;
            } else if (message->message == WM_COMMAND) {
                message->result = static_cast<LRESULT>(message->wParam);
            }
            return true;
        }
        return QWidget::event(event);
    }
    // Qt numbers timers in its own way; IdOf turns its number back into the id the window chose in
    // Set.
    void timerEvent(QTimerEvent* event) override {
        fired.push_back(timers.IdOf(event->timerId()));  // 0: none of the window's timers
    }
};

// QDesktopServices calls its handler through a slot found by name, so this needs to be a QObject
// with Q_OBJECT. As the class lives in a .cpp file, the generated platform_test.moc is included at
// the end.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace

TEST(WindowMessages, SentRunNestedPostedRunLaterAndDieWithTheirWindow) {
    Receiver receiver;
    EXPECT_EQ(SendMessage(&receiver, WM_APP, 1, 2), 15);  // the nested send answered first
    EXPECT_EQ(receiver.seen, (std::vector<UINT>{WM_APP, WM_APP + 1}));
    EXPECT_EQ(SendMessage(nullptr, WM_APP), 0);
    EXPECT_FALSE(PostMessage(nullptr, WM_APP));

    receiver.seen.clear();
    ASSERT_TRUE(PostMessage(&receiver, WM_APP + 7, 3, 4));
    EXPECT_TRUE(receiver.seen.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.seen, (std::vector<UINT>{WM_APP + 7}));

    auto doomed = std::make_unique<Receiver>();
    PostMessage(doomed.get(), WM_APP + 2);
    doomed.reset();
    QCoreApplication::processEvents();  // dropped with the window, nothing runs

    // A control reports to its parent with its id in the low word.
    Receiver parent;
    QWidget* control = new QWidget(&parent);
    // The id has its top bit set as a 16-bit number, so a signed 16-bit conversion on the way
    // would bring it back negative. Packed with the code 0x0300 it gives 0x0300EA05: the low word
    // is the id, the high word the code.
    SetDlgCtrlID(control, 0xEA05);
    EXPECT_EQ(GetDlgCtrlID(control), 0xEA05u);
    EXPECT_EQ(GetDlgCtrlID(&parent), 0u);
    NotifyParentCommand(control, 0x0300);
    ASSERT_EQ(parent.seen, (std::vector<UINT>{WM_COMMAND}));
    EXPECT_EQ(LoWord(MakeWParam(0xEA05, 0x0300)), 0xEA05u);
    EXPECT_EQ(HiWord(MakeWParam(0xEA05, 0x0300)), 0x0300u);
}

TEST(WindowTimers, FireUnderTheWindowsOwnIds) {
    Receiver receiver;
    auto firings = [&receiver](int id) {
        return std::count(receiver.fired.begin(), receiver.fired.end(), id);
    };
    // Set takes the window, the window's own id and the period. Both timers share the period 5, so
    // once one is killed the other serves as a clock: three firings of 1000 leave 7 time to show
    // itself if it were still alive.
    ASSERT_TRUE(receiver.timers.Set(&receiver, 1000, 5));
    ASSERT_TRUE(receiver.timers.Set(&receiver, 7, 5));
    EXPECT_TRUE(receiver.timers.IsActive(1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firings(1000) > 0 && firings(7) > 0; }, 10000));
    EXPECT_EQ(firings(0), 0) << "a timer fired under no id of the window";

    // A killed timer is silent while the other one, of the same period, fires on.
    receiver.timers.Kill(7);
    EXPECT_FALSE(receiver.timers.IsActive(7));
    EXPECT_TRUE(receiver.timers.IsActive(1000));
    receiver.fired.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firings(1000) >= 3; }, 10000));
    EXPECT_EQ(firings(7), 0);
    EXPECT_EQ(firings(0), 0);

    // None fires after KillAll, while a timer set afterwards does.
    receiver.timers.KillAll();
    EXPECT_FALSE(receiver.timers.IsActive(1000));
    receiver.fired.clear();
    ASSERT_TRUE(receiver.timers.Set(&receiver, 3, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firings(3) >= 3; }, 10000));
    // Comparing with the total catches a firing under any other id, including 0 for a timer the
    // window no longer knows.
    EXPECT_EQ(firings(3), std::ssize(receiver.fired)) << "a killed timer fired";
}

TEST(MessageBoxes, AnsweredThroughTheSeamAndUserMessagesBecomeBoxes) {
    std::vector<MessageBoxRequest> boxes;
    MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return boxes.size() == 1 ? IDRETRY : IDCANCEL;
    });
    EXPECT_EQ(MessageBox(nullptr, QStringLiteral("Card busy"), QStringLiteral("Error"),
                         MB_RETRYCANCEL | MB_ICONERROR),
              IDRETRY);
    InstallUserMessageBoxes();
    ShowUserMessage(UserMessage{u"Saved.", u""});
    // Both handlers are taken out before the first ASSERT. An ASSERT that fails returns at once,
    // and the box handler refers to the local vector, which would be gone by then.
    SetUserMessageHandler({});
    SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Card busy"));
    EXPECT_EQ(boxes[0].style, MB_RETRYCANCEL | MB_ICONERROR);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Saved."));
    EXPECT_EQ(boxes[1].style, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(IDOK, 1);
    EXPECT_EQ(IDCANCEL, 2);
    EXPECT_EQ(IDRETRY, 4);
}

TEST(MessageBoxes, RealBoxReturnsThePressedButton) {
    // A real box, answered by pressing its button from the event loop.
    QTimer::singleShot(0, []() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                box->button(QMessageBox::No)->click();
            }
        }
    });
    EXPECT_EQ(MessageBox(nullptr, QStringLiteral("Format?"), QString(), MB_YESNO), IDNO);

    // Enter presses the default button: the first unless the style names another.
    struct EnterCase {
        UINT style;
        int result;
    };
    // With MB_OKCANCEL the first button is OK, and MB_DEFBUTTON2 moves the default to Cancel; with
    // MB_YESNOCANCEL, MB_DEFBUTTON3 makes the third button, again Cancel, the default.
    const EnterCase enterCases[] = {{MB_OKCANCEL, IDOK},
                                    {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                                    {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}};
    for (const EnterCase& c : enterCases) {
        QTimer::singleShot(0, []() {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    QTest::keyClick(box, Qt::Key_Return);
                }
            }
        });
        EXPECT_EQ(MessageBox(nullptr, QStringLiteral("Delete?"), QString(), c.style), c.result)
            << c.style;
    }

    // Inside a command that shows the wait cursor, the box is answered with the arrow, and the
    // wait cursor is back afterwards.
    CWaitCursor wait;
    Qt::CursorShape overBox = Qt::WaitCursor;
    QTimer::singleShot(0, [&overBox]() {
        overBox = QApplication::overrideCursor()->shape();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    EXPECT_EQ(MessageBox(nullptr, QStringLiteral("No answer."), QString(), MB_OK), IDOK);
    EXPECT_EQ(overBox, Qt::ArrowCursor);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

// A box is a fixed-size dialog with a title and a close button, wide enough for its caption
// beside the title bar's icon and buttons however short its text; without a main window the
// active window owns it.
TEST(MessageBoxes, RealBoxIsAFixedDialogOfItsOwnerWithRoomForItsCaption) {
    SetAppMainWindow(nullptr);
    QWidget owner;
    owner.show();
    owner.activateWindow();
    QApplication::setActiveWindow(&owner);
    const QString caption = QStringLiteral("TARK810 Viewer, a caption of some length");
    struct Seen {
        int width = 0;
        bool fixed = false;
        Qt::WindowFlags flags;
        QWidget* owner = nullptr;
    } seen;
    QTimer::singleShot(0, [&seen]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                seen = {box->width(), box->minimumSize() == box->maximumSize(), box->windowFlags(),
                        box->parentWidget()};
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    EXPECT_EQ(MessageBox(nullptr, QStringLiteral("Done."), caption, MB_OK), IDOK);
    // The least width is the caption measured in the bold title bar font plus 100 pixels: a
    // caption 300 pixels wide asks for a box of at least 400.
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    EXPECT_GE(seen.width, QFontMetrics(title).horizontalAdvance(caption) + 100);
    EXPECT_TRUE(seen.fixed);
    EXPECT_EQ(seen.flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(seen.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(seen.flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(seen.owner, &owner);
}

TEST(FileDialogs, SkinFilterInQtForm) {
    struct Case {
        const char* skin;
        const char* qt;
    } cases[] = {
        {"JPEG pictures (*.jpg)|*.jpg|All files (*.*)|*.*||",
         "JPEG pictures (*.jpg);;All files (*.*)"},
        {"Pictures|*.jpg;*.jpeg||", "Pictures (*.jpg *.jpeg)"},
        {"JPEG|*.jpg", "JPEG (*.jpg)"},
        // A name without its pattern ends the list.
        {"JPEG|*.jpg|Other||", "JPEG (*.jpg)"},
        {"", ""},
        {"||", ""},
    };
    // The skin's form lists names and patterns in turn, separated by bars; Qt wants entries
    // separated by two semicolons, with patterns in parentheses and spaces between them. So
    // "Pictures|*.jpg;*.jpeg||" becomes "Pictures (*.jpg *.jpeg)". A name that already ends with
    // its pattern in parentheses is not given it twice, and the closing bars may be missing.
    for (const Case& c : cases) {
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.skin)), QString::fromUtf8(c.qt)) << c.skin;
    }
}

TEST(Monitor, FollowsTheMainWindowOrThePrimaryScreen) {
    SetAppMainWindow(nullptr);
    const QSize primary = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(MonitorRectOfMainWindow(), QRect(QPoint(0, 0), primary));
    {
        QWidget main;
        SetAppMainWindow(&main);
        EXPECT_EQ(AppMainWindow(), &main);
        EXPECT_EQ(MonitorRectOfMainWindow().size(), main.screen()->geometry().size());
    }
    // The application forgets a main window that is destroyed, so callers get null and not a
    // dangling pointer.
    EXPECT_EQ(AppMainWindow(), nullptr);  // gone with the window
}

TEST(CursorsAndLinks, WaitCursorNestsAndLinksGoToTheDesktop) {
    {
        CWaitCursor outer;
        {
            CWaitCursor inner;
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        // The inner object ends its own wait cursor only; the outer one still holds, and the
        // cursor is released when the last of them goes.
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QWidget window;
    SetHandCursor(&window, true);
    EXPECT_EQ(window.cursor().shape(), Qt::PointingHandCursor);
    SetHandCursor(&window, false);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    // Shell metacharacters stay part of the one address handed over.
    EXPECT_TRUE(OpenLink(QStringLiteral("https://example.org/a;rm -rf ~")));
    EXPECT_FALSE(OpenLink(QString()));
    EXPECT_FALSE(OpenLink(QStringLiteral("no scheme here")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].host(), QStringLiteral("example.org"));

    // Web addresses reach the desktop; every other scheme is refused before it, files too.
    QStringList handed;
    // This handler accepts whatever reaches it, so a false from OpenLink below means the link was
    // refused before the handler was called.
    const OpenLinkHandler previous = SetOpenLinkHandler([&handed](const QString& link) {
        handed << link;
        return true;
    });
    const struct {
        const char* link;
        bool opens;
    } links[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/map", true},
        {"file:///usr/share/doc/index.html", false},
        {"file:///bin/sh", false},
        {"FILE:relative/run.sh", false},
        {"http:///no-host", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"mailto:someone@example.org", false},
        {"smb://server/share/run.exe", false},
        {"ssh://host/", false},
        {"x-scheme-handler:anything", false},
    };
    for (const auto& link : links) {
        EXPECT_EQ(OpenLink(QString::fromLatin1(link.link)), link.opens) << link.link;
    }
    SetOpenLinkHandler(previous);
    EXPECT_EQ(handed, (QStringList{QStringLiteral("http://example.org/"),
                                   QStringLiteral("HTTPS://example.org/map")}));
}

// Local files go to the desktop's opener, a real program here: a script first on the PATH
// that keeps its arguments and ends as the case says.
TEST(OpenLocalPath, TheOpenersFailureReachesTheCallerWithItsReason) {
    QTemporaryDir bin;
    QTemporaryDir files;
    ASSERT_TRUE(bin.isValid() && files.isValid());
    // The space in the name shows whether the path arrives as one argument. The file has to exist,
    // since a missing path fails before an opener is started.
    const QString file = files.path() + QStringLiteral("/report one.xlsx");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    const QString seen = files.path() + QStringLiteral("/arguments");
    const QByteArray path = qgetenv("PATH");
    // The temporary folder replaces the whole PATH, so an opener installed on the machine cannot
    // be found. The scripts therefore name /bin/sh in full and use only what the shell itself
    // provides.
    qputenv("PATH", bin.path().toLocal8Bit());
    // The reason comes from the opener's error output if there is some, from its exit status if it
    // fails silently, and names xdg-open if there is none to start.
    const struct {
        const char* script;  // the opener's body; none: no opener at all
        bool fails;
        const char* reason;  // part of the reason given
    } cases[] = {
        {"printf '%s\\n' \"$@\" > \"$SEEN\"\nexit 0\n", false, ""},
        {"echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", true,
         "no method available"},
        {"exit 4\n", true, "xdg-open ended with status 4."},
        {nullptr, true, "xdg-open"},
    };
    qputenv("SEEN", seen.toLocal8Bit());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const QString opener = bin.path() + QStringLiteral("/xdg-open");
        // Both are removed for each case: an old opener would serve the case that needs none, and
        // an old argument list would end the wait for a success too early.
        QFile::remove(opener);
        QFile::remove(seen);
        if (c.script != nullptr) {
            QFile script(opener);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\n") + c.script);
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        }
        int failures = 0;
        QString reason;
        OpenLocalPath(file, [&](const QString& why) {
            ++failures;
            reason = why;
        });
        // The opener's end is only known later; a success is known once it wrote its list.
        if (c.fails) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, 10000));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(seen).size() > 0; }, 10000));
            // The list is written before the opener ends, so this pause gives a mistaken failure
            // report time to arrive and be counted.
            QTest::qWait(300);
        }
        EXPECT_EQ(failures, c.fails ? 1 : 0);
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reason))) << reason.toStdString();
        if (!c.fails) {
            QFile list(seen);
            ASSERT_TRUE(list.open(QIODevice::ReadOnly));
            // printf writes one line for each argument. Split at the space, the path would give
            // two lines, the second being one.xlsx.
            EXPECT_EQ(list.readAll(), file.toLocal8Bit() + "\n") << "one argument, as it is";
        }
    }
    qputenv("PATH", path);
    qunsetenv("SEEN");

    // A path that is not there fails at once, without an opener.
    int failures = 0;
    EXPECT_FALSE(OpenLocalPath(files.path() + QStringLiteral("/missing"),
                               [&](const QString&) { ++failures; }));
    EXPECT_EQ(failures, 1);
}

#include "platform_test.moc"
