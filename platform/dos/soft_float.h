// IEEE 754 arithmetic in integers, for a PC without a coprocessor: the routines behind the
// names g++ calls with -msoft-float (__addsf3, __muldf3, ...; soft_float.cpp defines those when
// compiled so). Rounded to nearest, ties to even; results bit for bit those of the x86 hardware.
#pragma once

#include <stdint.h>

namespace soft_float {

double Extend(float f);                 // __extendsfdf2
double DoubleFromInt(int32_t i);        // __floatsidf
double DoubleFromUnsigned(uint32_t u);  // __floatunsidf
float FloatFromInt(int32_t i);          // __floatsisf
int32_t Truncate(double d);             // __fixdfsi: toward zero, INT32_MIN out of range
float Add(float a, float b);            // __addsf3
float Multiply(float a, float b);       // __mulsf3
double Subtract(double a, double b);    // __subdf3
double Multiply(double a, double b);    // __muldf3
// libgcc's answers: below zero, zero or above zero as a <, = or > b; for a NaN, 1 and -1.
int32_t CompareForLess(double a, double b);            // __ltdf2
int32_t CompareForGreaterOrEqual(double a, double b);  // __gedf2

}  // namespace soft_float
