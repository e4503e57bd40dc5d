// The VCD trace of the lines.
#include "trace/vcd_trace.h"

#include <gtest/gtest.h>

#include "sim/sensor/sensor_board.h"
#include "tests/sim/sensor/master_fixture.h"

namespace trace {
namespace {

using namespace test;
using sim::Fault;
using sim::SensorBoard;

constexpr char kVcdHeader[] =
    "$version lm75 virtual PC $end\n"
    "$timescale 1ns $end\n"
    "$scope module lm75_adapter $end\n"
    "$var wire 1 ! scl $end\n"
    "$var wire 1 \" sda $end\n"
    "$var wire 1 # vcc $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

TEST(VcdTraceTest, WritesOnlyChangesAndMergesOneNanosecond) {
  std::ostringstream out;
  {
    VcdTrace vcd(out);
    vcd.change(0, true, true, false);
    vcd.change(315, true, true, true);    // 22000 ns
    vcd.change(630, true, false, true);   // 44000 ns
    vcd.change(630, false, false, true);  // the same instant: one time stamp
    vcd.change(945, false, true, true);   // 66000 ns: a glitch that comes back
    vcd.change(945, false, false, true);  // within the instant writes nothing
    vcd.change(1260, true, true, false);  // 88000 ns
    vcd.change(1000, true, true, false);  // earlier: counts as 88000 ns, no change
    vcd.finish(1575);                     // 110000 ns
  }
  EXPECT_EQ(out.str(), std::string(kVcdHeader) +
                           "#0\n$dumpvars\n1!\n1\"\n0#\n$end\n"
                           "#22000\n1#\n"
                           "#44000\n0!\n0\"\n"
                           "#88000\n1!\n1\"\n0#\n"
                           "#110000\n");
}

TEST(VcdTraceTest, BoardTracesTheCombinedLevelsFromTickZero) {
  std::ostringstream out;
  {
    VcdTrace vcd(out);
    SensorBoard board(kBase, Constant(25.5), Fault::kNone);
    board.add_line_observer(&vcd);
    board.out(kData, 0x80, 315);
    board.out(kControl, 0x06, 630);  // START
    board.out(kControl, 0x07, 945);
    // Both lines let go in one write: SDA counts as rising while SCL is still low.
    board.out(kControl, 0x04, 1260);
  }
  EXPECT_EQ(out.str(), std::string(kVcdHeader) +
                           "#0\n$dumpvars\n1!\n1\"\n0#\n$end\n"
                           "#22000\n1#\n"
                           "#44000\n0\"\n"
                           "#66000\n0!\n"
                           "#88000\n1!\n1\"\n");
}

}  // namespace
}  // namespace trace
