#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "platform/background_task.h"

class CSkinDialog;

// What the keep command needs of the window it serves, filled in by the window.
struct KeepCommandHost {
    // The window: its description's texts, the owner of the key.
    CSkinDialog* window = nullptr;
    // The recording on screen (its front file; empty: none) and the archive folder as the
    // setting Archive\Folder names it, "~" read as the home folder.
    std::function<QString()> currentFile;
    std::function<QString()> archiveFolder;
    // Says `sentence` about `file` over the picture for a while, without a box to answer.
    std::function<void(const QString& sentence, const QString& file)> note;
};

// What a press of the keep key came to.
struct KeepAnswer {
    enum class Kind { kKept, kUnkept, kNotInArchive, kRefused };
    Kind kind = Kind::kRefused;
    std::string sentence;  // the archive's own, for kRefused
};

// Marks the archive's recording at `path` (absolute) kept when it is not, and takes the mark
// away when it is, as `archive keep` does: front and rear together, the journal first. A
// recording outside `archiveRoot` or not in its index is kNotInArchive; a held writer lock or
// an unreadable index is kRefused with the archive's sentence. Blocking: the index, the writer
// lock and a flushed journal line.
KeepAnswer ToggleKeepMark(const std::string& archiveRoot, const std::string& path);

// The main window's keep key, kept out of the window class: K marks the recording on screen
// "keep" when it is one of the archive's (the quota never deletes it), and a second press takes
// the mark away. The work runs off the window's thread; the answer shows in the window's note.
class CKeepCommand : public QObject {
    Q_OBJECT
public:
    explicit CKeepCommand(KeepCommandHost host);
    ~CKeepCommand() override;

    // After the window's skin is built: the key.
    void Bind();
    void OnKeep();
    bool Busy() const { return task_.Running(); }
    // The sentence the last press was answered with.
    const QString& LastSentence() const { return lastSentence_; }

    static constexpr const char* kKeptText = "Kept: this recording stays in the archive.";
    static constexpr const char* kUnkeptText = "Not kept any more.";
    static constexpr const char* kNotInArchiveText = "This recording is not in the archive.";
    static constexpr const char* kNothingText = "No recording is on screen.";

signals:
    void Answered(const QString& sentence);

private:
    QString Text(const char* key, const char* fallback) const;
    void Answer(const QString& sentence, const QString& file);

    KeepCommandHost host_;
    CBackgroundTask<KeepAnswer> task_;
    QString lastSentence_;
};
