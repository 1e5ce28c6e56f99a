#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "skin/skin_dialog.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// One QApplication for the test program, the control kinds registered, a private settings
// folder (XDG_CONFIG_HOME) and cheap password hashes.
class ViewerTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<QApplication> app_;
};

// Answers message boxes instead of a person and records them.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();

    // Answers in this order; once they are used up, every box is answered with `fallback`.
    std::deque<int> answers;
    int fallback = IDOK;
    std::vector<MessageBoxRequest> boxes;

    std::vector<QString> Texts() const;

private:
    MessageBoxHandler previous_;
};

// Acts in the modal windows that the code under test opens: each step runs once, when a
// modal window is up, and says whether it was the window it expected (false: try again on the
// next tick). A step that never finds its window fails the test when the script goes.
class ModalScript {
public:
    using Step = std::function<bool(QWidget* modal)>;
    ModalScript();
    ~ModalScript();
    void Add(Step step) { steps_.push_back(std::move(step)); }
    bool Done() const { return steps_.empty(); }

private:
    void Tick();
    std::deque<Step> steps_;
    QTimer timer_;
    bool queued_ = false;
};

// The skinned window of type T among the modal windows, or null.
template <typename T>
T* ModalOf(QWidget* modal) {
    return dynamic_cast<T*>(modal);
}

// Acting on a skinned window the way its controls report.
void SetEditText(CSkinDialog& dialog, const QString& name, const QString& text);
void ClickButton(CSkinDialog& dialog, const QString& name, int kind = 0);
// A step that types `password` into the password window and presses its "ok".
void EnterPassword(ModalScript& script, const QString& password);

// A program folder as the viewer finds it beside its executable: the settings description
// (<name>.xml), the skin pack and the skin folder with pictures.
class ViewerFolder {
public:
    ViewerFolder();
    QString Path() const { return dir_.path(); }
    // The executable path the window is given.
    QString Executable() const { return dir_.path() + QStringLiteral("/viewer"); }
    QString SkinFolder() const { return dir_.path() + QStringLiteral("/skin"); }

    // The settings description; `extraKeys` is added inside the root.
    void WriteSettings(const QString& company, const QString& extraKeys = QString());
    void WriteSettingsText(const QByteArray& text);
    // The skin pack "test.vrk" with these descriptions, and the descriptions loaded in the
    // process store afresh.
    void WritePack(const std::vector<std::pair<std::u16string, QString>>& descriptions);

private:
    QTemporaryDir dir_;
};

// Puts a description straight into the process's skin store.
void AddDescription(const std::u16string& name, const QString& text);

// Descriptions of the windows, small but with every control the windows use.
QString MainWindowDescription(bool withLayout = true);
QString SetWindowDescription();
QString AuthWindowDescription();
QString ChangeWindowDescription();
QString OpenWindowDescription(bool withVideoExt = true);
QString AboutWindowDescription();
QString MapWindowDescription();
std::vector<std::pair<std::u16string, QString>> AllDescriptions();

// Writes the picture files the descriptions name into `folder`.
void WriteSkinPictures(const QString& folder);

// Saves a picture of the window in the build tree (screenshots/<name>.png) and returns the
// path.
QString SaveScreenshot(QWidget& window, const QString& name);

// Settings of the test company as stored.
bool StoredText(const QString& company, const QString& subkey, const QString& name,
                std::u16string& value);
bool StoredDword(const QString& company, const QString& subkey, const QString& name,
                 uint32_t& value);
void StoreText(const QString& company, const QString& subkey, const QString& name,
               const std::u16string& value);
void StoreDword(const QString& company, const QString& subkey, const QString& name, uint32_t value);
