// LM75.COM under DOSBox: another emulator's timer, BIOS and DOS, and no parallel port (its
// registers read 0xFF), so the sensor never answers. Helper programs of ours set the BIOS
// printer table to LPT1 alone, start the 40-column mode so the screen stays after the end,
// type a key before the start (one cycle runs) and write the screen to a file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `command_line` (LM75 and its tail) once in DOSBox; the exit code's first digit and the
// 40-column screen after it.
void RunInDosBox(const std::string& name, const std::string& command_line, std::string* rc,
                 std::string* screen) {
  const fs::path build = LM75_BINARY_DIR;
  const fs::path program = build / "LM75.COM";
  ASSERT_TRUE(fs::exists(program)) << "the build makes " << program;

  const fs::path work = build / name;
  const fs::path drive = work / "c";
  fs::remove_all(work);
  fs::create_directories(drive);
  fs::copy_file(program, drive / "LM75.COM");
  for (const char* tool : {"SETLPT", "TYPEKEY", "MODE1", "SCRDUMP"})
    fs::copy_file(build / "dosbox-tools" / (std::string(tool) + ".COM"),
                  drive / (std::string(tool) + ".COM"));
  std::ofstream(drive / "RUN.BAT") << "@ECHO OFF\r\nMODE1\r\nSETLPT\r\nTYPEKEY\r\n"
                                   << command_line
                                   << "\r\n"
                                      "IF ERRORLEVEL 1 GOTO FAIL\r\nECHO 0 > RC.TXT\r\n"
                                      "GOTO DUMP\r\n:FAIL\r\nECHO 1 > RC.TXT\r\n:DUMP\r\n"
                                      "SCRDUMP\r\n";
  std::ofstream(work / "dosbox.conf") << "[sdl]\nfullscreen=false\noutput=surface\n"
                                         "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
                                         "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed 20000\n"
                                         "[mixer]\nnosound=true\n"
                                         // The Disney Sound Source would sit on 0x378 to 0x37A.
                                         "[speaker]\ndisney=false\n"
                                         "[autoexec]\nmount c \""
                                      << drive.string() << "\"\nc:\nCALL RUN.BAT\nexit\n";

  const std::string command = "cd '" + work.string() + "' && HOME='" + work.string() +
                              "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox "
                              "-conf dosbox.conf -noconsole >dosbox.log 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << Slurp(work / "dosbox.log");
  *rc = Slurp(drive / "RC.TXT").substr(0, 1);
  *screen = Slurp(drive / "SCREEN.BIN");
}

std::string Row(const std::string& screen, int r) {
  std::string text;
  for (int c = 0; c < 40; ++c) text += screen[static_cast<size_t>(((r - 1) * 40 + c) * 2)];
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(DosBox, Lm75ComRunsOneCycleWithoutASensorAndEndsWithCode0) {
  if (system("command -v dosbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "dosbox is not installed";
  std::string rc, screen;
  RunInDosBox("dosbox-run", "LM75", &rc, &screen);
  EXPECT_EQ(rc, "0");
  ASSERT_EQ(screen.size(), 2000u);
  auto row = [&](int r) { return Row(screen, r); };
  EXPECT_EQ(row(2), " Temperaturmessung          >>qel'02<<");
  EXPECT_EQ(row(4), " LM75  <->  i2c-BUS  <->  Parallelport");
  EXPECT_EQ(row(9),
            " Temperatur           =  -0.5\xF8"
            "C");
  EXPECT_EQ(row(12), " Daten-Byte 1         = 255");
  EXPECT_EQ(row(14), " Daten-Byte 2         = 255");
  EXPECT_EQ(row(16), " Acknowledge vom LM75 =   1 Fehler");
  EXPECT_EQ(row(18), " Messungen/Sek        =   1");
  EXPECT_EQ(screen[(8 * 40 + 1) * 2 + 1], '\x0F') << "the temperature line is bright white";
}

TEST(DosBox, ASearchForEverySensorFindsNoneAndSaysSo) {
  if (system("command -v dosbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "dosbox is not installed";
  std::string rc, screen;
  RunInDosBox("dosbox-search", "LM75 /S:ALL", &rc, &screen);
  EXPECT_EQ(rc, "0");
  ASSERT_EQ(screen.size(), 2000u);
  EXPECT_EQ(Row(screen, 6), " Kein Sensor an 48 bis 4F gefunden.");
  EXPECT_EQ(Row(screen, 8), " Sensor 48");
  EXPECT_EQ(Row(screen, 16), " Acknowledge vom LM75 =   1 Fehler");
  EXPECT_EQ(Row(screen, 19), "");
}

}  // namespace
