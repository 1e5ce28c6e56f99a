#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/widget_test_support.h"
#include "platform/notify_records.h"
#include "platform/window_message.h"

inline constexpr uint32_t kMagentaRef = 0xFF00FF;

// A window that records every window message it receives.
class MessageRecorder : public QWidget {
public:
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int32_t notifyCode = 0;
        int32_t item = 0;
        int32_t subItem = 0;
    };
    std::vector<Entry> entries;
    // Called while a message is delivered, before it is recorded.
    std::function<void(const Entry&)> onMessage;

    std::vector<Entry> Of(UINT message) const {
        std::vector<Entry> out;
        for (const Entry& e : entries) {
            if (e.message == message) {
                out.push_back(e);
            }
        }
        return out;
    }

protected:
    bool event(QEvent* event) override {
        if (CWindowMessage* m = CWindowMessage::From(event)) {
            Entry entry{m->message, m->wParam, m->lParam};
            if (m->message == 0x004E && m->lParam != 0) {
                const auto* header = LParamToPointer<const NMHDR>(m->lParam);
                entry.notifyCode = header->code;
                if (header->code == -3 || header->code == -2) {
                    const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
                    entry.item = activate->iItem;
                    entry.subItem = activate->iSubItem;
                }
            }
            if (onMessage) {
                onMessage(entry);
            }
            entries.push_back(entry);
            return true;
        }
        return QWidget::event(event);
    }
};

// Screenshots of test windows go to the build tree for a person to look at.
inline QString ScreenshotPath(const QString& name) {
    QDir dir(QStringLiteral(TARK_CONTROLS_SHOT_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name + QStringLiteral(".png"));
}

// Saves the picture as it is and four times enlarged (pixels kept sharp) for looking at.
inline void SaveScreenshot(const QImage& image, const QString& name) {
    image.save(ScreenshotPath(name));
    image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(ScreenshotPath(name + QStringLiteral("_x4")));
}

inline void ProcessEvents() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}
