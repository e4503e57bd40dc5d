// Number templates: the field is the run of "#" in a template, with "." and the "#" after it as
// decimals; everything else in the template prints unchanged around the number.
#pragma once

#include <stdint.h>

// The line that a template gives for a number, written into `out` (NUL-terminated), at most
// `capacity` bytes with the NUL. Returns the length.
int16_t FormatTemplate(const char* template_text, int16_t value, char* out, int16_t capacity);
int16_t FormatTemplate(const char* template_text, float value, char* out, int16_t capacity);
