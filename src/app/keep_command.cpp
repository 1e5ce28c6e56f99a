/*
 * Turns a press of K into a toggle of the archive's keep mark for the recording on screen. OnKeep
 * asks the host for the file and the archive folder and hands both to the background task, which
 * runs ToggleKeepMark. The resulting KeepAnswer is put into words and goes through Answer to the
 * window's note and the Answered signal. One press is worked on at a time.
 */
#include "app/keep_command.h"

#include <QKeySequence>
#include <QShortcut>
#include <memory>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "archive/archive_prune.h"
#include "skin/skin_dialog.h"

KeepAnswer ToggleKeepMark(const std::string& archiveRoot, const std::string& path) {
    // Starts out as kRefused, so the early returns below that fill in only `sentence` are
    // refusals.
    KeepAnswer answer;
    const std::string relative = ArchiveRelativePath(archiveRoot, path);
    if (relative.empty()) {
        answer.kind = KeepAnswer::Kind::kNotInArchive;
        return answer;
    }
    std::string error;
    bool kept = false;
    {
        // Read, not written: the mark itself is written under the writer lock below.
        const std::unique_ptr<ArchiveIndex> index =
            OpenSqliteArchiveIndexForReading(ArchiveIndexPath(archiveRoot), &error);
        if (!index) {
            answer.sentence = error;
            return answer;
        }
        const std::optional<ArchivedRecording> entry = index->AtPath(relative);
        if (!entry) {
            answer.kind = KeepAnswer::Kind::kNotInArchive;
            return answer;
        }
        // Only the flag leaves this block: the index opened for reading is closed before MarkKept
        // writes.
        kept = entry->kept;
    }
    std::vector<std::string> marked;
    if (!MarkKept(archiveRoot, relative, !kept, &marked, &error)) {
        answer.sentence = error;
        return answer;
    }
    // `kept` is the state before the write, so true means the mark has just been taken away.
    answer.kind = kept ? KeepAnswer::Kind::kUnkept : KeepAnswer::Kind::kKept;
    return answer;
}

CKeepCommand::CKeepCommand(KeepCommandHost host) : host_(std::move(host)) {}

CKeepCommand::~CKeepCommand() = default;

void CKeepCommand::Bind() {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_K), host_.window);
    shortcut->setContext(Qt::WindowShortcut);
    // Otherwise holding K down would flip the mark again whenever the task was free.
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, &CKeepCommand::OnKeep);
}

QString CKeepCommand::Text(const char* key, const char* fallback) const {
    const QString text =
        host_.window != nullptr ? host_.window->FindText(QString::fromLatin1(key)) : QString();
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

void CKeepCommand::OnKeep() {
    // A press while the last one is still at work would only undo it.
    if (Busy()) {
        return;
    }
    const QString file = host_.currentFile ? host_.currentFile() : QString();
    if (file.isEmpty()) {
        Answer(Text("keep_nothing", kNothingText), file);
        return;
    }
    const QString folder = host_.archiveFolder ? host_.archiveFolder() : QString();
    // The task gets its own strings and touches neither the host nor the window. The answer
    // captures `file`, so it names the recording the key was pressed for even when another is
    // playing by then.
    task_.Start([root = folder.toStdString(), path = file.toStdString()](
                    const std::atomic<bool>&) { return ToggleKeepMark(root, path); },
                [this, file](const KeepAnswer& answer) {
                    switch (answer.kind) {
                        case KeepAnswer::Kind::kKept:
                            Answer(Text("keep_on", kKeptText), file);
                            break;
                        case KeepAnswer::Kind::kUnkept:
                            Answer(Text("keep_off", kUnkeptText), file);
                            break;
                        case KeepAnswer::Kind::kNotInArchive:
                            Answer(Text("keep_outside", kNotInArchiveText), file);
                            break;
                        case KeepAnswer::Kind::kRefused:
                            Answer(QString::fromStdString(answer.sentence), file);
                            break;
                    }
                });
}

void CKeepCommand::Answer(const QString& sentence, const QString& file) {
    // Set before the note and the signal, so whoever they reach already reads the new sentence
    // from LastSentence.
    lastSentence_ = sentence;
    if (host_.note) {
        host_.note(sentence, file);
    }
    emit Answered(sentence);
}
