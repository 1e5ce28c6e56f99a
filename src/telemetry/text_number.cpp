/*
 * Reads numbers from text fields and narrows doubles without leaving the target type's range.
 * Decimals go through strtod_l with a "C" locale created on first use and then kept, integers
 * through a digit loop. The narrowing functions test the range before they cast, so they can take
 * a ReadDecimal result directly.
 */
#include "telemetry/text_number.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <limits>

namespace {

locale_t ClassicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

double ReadDecimal(const char* text) {
    const locale_t locale = ClassicLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return 0;
    }
    return strtod_l(text, nullptr, locale);
}

int32_t ReadInteger(const char* text) {
    while (IsBlank(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // One above the int32 maximum, so "-2147483648" keeps its full magnitude while the unsigned
    // text gives 2147483647. Clamping at each digit also keeps the next multiplication within
    // int64.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > kLimit) {
            value = kLimit;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

int32_t TruncToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double truncated = std::trunc(value);
    if (truncated >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (truncated <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(truncated);
}

float ToFloat(double value) {
    // Infinities and NaN skip this branch, since the plain cast carries them over.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}
