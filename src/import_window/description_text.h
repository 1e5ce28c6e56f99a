#pragma once

#include <QString>
#include <string>

// The text of `key` in the skin pack's description `descriptionName` without building its
// window (a later text of the key wins, as when the window is built); empty without either.
QString TextOfDescription(const std::u16string& descriptionName, const QString& key);
