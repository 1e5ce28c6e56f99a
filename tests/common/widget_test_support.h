/*
 * Gives widget tests one shared QApplication and a writer for small BMP files with known pixels.
 * The environment owns the application from SetUp to TearDown; the writer builds the whole file in
 * memory and saves it in one go.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One QApplication for the whole test program, made before the first test.
class QApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // An application made elsewhere is used as it is, and since app_ then stays empty TearDown
        // does not delete it.
        if (QApplication::instance() == nullptr) {
            // QApplication keeps references to these, so they must outlive it.
            static int argc = 1;
            static char name[] = "widget_test";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
        }
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// A 24-bit bottom-up BMP written by hand, so the test decides every pixel and the depth.
// colourAt gives 0x00BBGGRR, as the descriptions write colours.
inline bool WriteBmp24(const QString& path, int width, int height,
                       const std::function<uint32_t(int x, int y)>& colourAt) {
    // BMP rows are padded to a multiple of 4 bytes: width 110 gives 330, rounded up to 332.
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(rowBytes * height);
    std::vector<uint8_t> data(54 + imageSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) {
            data[at + i] = static_cast<uint8_t>(v >> (8 * i));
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
        // Row 0 of the picture is stored last: with height 10 and 332 bytes a row it starts at 54
        // + 9 * 332 = 3042.
        const size_t row = 54 + static_cast<size_t>((height - 1 - y) * rowBytes);
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colourAt(x, y);
            const size_t at = row + static_cast<size_t>(x * 3);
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
