#include "console/number_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Format(const char* t, int16_t v) {
  char out[64];
  FormatTemplate(t, v, out, sizeof out);
  return out;
}
std::string Format(const char* t, float v) {
  char out[64];
  FormatTemplate(t, v, out, sizeof out);
  return out;
}

constexpr const char* kTemperature =
    " Temperatur           = ###.#\xF8"
    "C ";
constexpr const char* kAcknowledge = " Acknowledge vom LM75 =#### Fehler";

struct FloatCase {
  float value;
  const char* field;  // what the "###.#" field becomes
};

TEST(NumberTemplate, SingleInATemperatureField) {
  const FloatCase cases[] = {
      {23.5f, " 23.5"},       {0.0f, "  0.0"},   {-0.5f, " -0.5"},     {125.0f, "125.0"},
      {-55.0f, "-55.0"},      {127.5f, "127.5"}, {-128.0f, "%-128.0"}, {-100.0f, "%-100.0"},
      {-99.5f, "-99.5"},      {0.04f, "  0.0"},  {-0.04f, "  0.0"},    {0.05f, "  0.1"},
      {-0.25f, " -0.3"},      {0.25f, "  0.3"},  {999.94f, "999.9"},   {999.96f, "%1000.0"},
      {-1000.0f, "%-1000.0"},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Format(kTemperature, c.value), std::string(" Temperatur           = ") + c.field +
                                                 "\xF8"
                                                 "C ");
  }
}

struct IntCase {
  const char* tmpl;
  int16_t value;
  const char* line;
};

TEST(NumberTemplate, IntegersFillTheirFieldFromTheRight) {
  const IntCase cases[] = {
      {" Daten-Byte 1         = ###", 7, " Daten-Byte 1         =   7"},
      {" Daten-Byte 1         = ###", 255, " Daten-Byte 1         = 255"},
      {" Messungen/Sek        = ###", 11, " Messungen/Sek        =  11"},
      {" Messungen/Sek        = ###", -1, " Messungen/Sek        =  -1"},
      {" Messungen/Sek        = ###", -99, " Messungen/Sek        = -99"},
      {" Messungen/Sek        = ###", -100, " Messungen/Sek        = %-100"},
      {" Messungen/Sek        = ###", 1000, " Messungen/Sek        = %1000"},
      {kAcknowledge, 0, " Acknowledge vom LM75 =   0 Fehler"},
      {kAcknowledge, 9999, " Acknowledge vom LM75 =9999 Fehler"},
      {kAcknowledge, 10000, " Acknowledge vom LM75 =%10000 Fehler"},
      {kAcknowledge, 32767, " Acknowledge vom LM75 =%32767 Fehler"},
      {kAcknowledge, -32768, " Acknowledge vom LM75 =%-32768 Fehler"},
      {kAcknowledge, -999, " Acknowledge vom LM75 =-999 Fehler"},
      {"##.## x", 3, " 3.00 x"},
      {"no field", 42, "no field"},
      {"#", 0, "0"},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Format(c.tmpl, c.value), c.line);
  }
}

TEST(NumberTemplate, StopsAtTheBufferAndStaysTerminated) {
  char out[8];
  EXPECT_EQ(FormatTemplate(kAcknowledge, int16_t{12}, out, sizeof out), 7);
  EXPECT_EQ(std::string(out), " Acknow");
}

}  // namespace
