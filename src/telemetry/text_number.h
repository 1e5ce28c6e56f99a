#pragma once

#include <cstdint>

// Number readers for telemetry fields, with the meaning of atof and atoi (leading blanks, a
// sign, the longest number at the start, 0 for none) except that '.' is always the decimal
// point, whatever locale the application has set, and that no value overflows.
double ReadDecimal(const char* text);
int32_t ReadInteger(const char* text);

// Drops the fraction toward zero; values beyond the int32 range saturate and NaN gives 0,
// so a hostile line cannot provoke an undefined conversion.
int32_t TruncToInt32(double value);

// `value` as a float, infinity beyond the float range, without the undefined conversion of
// an out-of-range double.
float ToFloat(double value);
