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

#include "platform/notify_records.h"
#include "platform/window_message.h"

// One QApplication for the whole test program, made before the first test.
class ControlsAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "controls_test";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
        }
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// A 24-bit bottom-up BMP written by hand, so the fixture decides every pixel and the depth.
inline bool WriteBmp24(const QString& path, int width, int height,
                       const std::function<uint32_t(int x, int y)>& colourAt) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(rowBytes * height);
    std::vector<uint8_t> data(54 + imageSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            data[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, static_cast<uint32_t>(data.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    data[26] = 1;
    data[28] = 24;
    put32(34, imageSize);
    for (int y = 0; y < height; ++y) {
        size_t row = 54 + static_cast<size_t>((height - 1 - y) * rowBytes);
        for (int x = 0; x < width; ++x) {
            uint32_t c = colourAt(x, y);  // 0x00BBGGRR like the descriptions
            size_t at = row + static_cast<size_t>(x * 3);
            data[at] = static_cast<uint8_t>((c >> 16) & 0xFF);
            data[at + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
            data[at + 2] = static_cast<uint8_t>(c & 0xFF);
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    return file.write(reinterpret_cast<const char*>(data.data()),
                      static_cast<qint64>(data.size())) == static_cast<qint64>(data.size());
}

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
