// The simulated modem as a terminal on its UART meets it: command lines and the exact bytes that
// come back, speeds and frames, calls, data mode and its escape, DTR, and each fault.
#include "platform/sim/modem.h"

#include <gtest/gtest.h>

#include <string>

#include "support/screen_rows.h"
#include "unit/sim/modem_test_uart.h"

namespace {

using namespace modem_testing;
using platform::sim::kModem1200;
using platform::sim::kModem2400;
using platform::sim::kModemHst;
using platform::sim::kModemV32bis;
using platform::sim::Modem;
using platform::sim::ModemFault;
using platform::sim::ModemOptions;
using testing_support::repeat;

// A modem on its cable with DTR and RTS raised, as an opened port has them.
struct Bench {
  // Attaches the modem to the test UART and raises both control lines, so every test starts with a
  // powered modem on an open port.
  explicit Bench(ModemOptions options = {}) : modem(options) {
    uart.attach(modem);
    uart.set_control(true, true);
  }
  // Types `text` and returns all that came back by `wait` after its last character.
  std::string say(std::string_view text, Nanos wait = 300_ms) {
    // Anything left from earlier steps is thrown away first, so the result holds only what this
    // text brought back.
    uart.take();
    uart.type(text);
    uart.wait(wait);
    return uart.take();
  }
  // Puts the modem in data mode with the local analog loopback test.
  void start_loopback() {
    // Echo goes off first so that the &T1 reply is exactly the CONNECT line. The ASSERT inside
    // this helper ends only the helper; the calling test carries on.
    say("ATE0\r");
    ASSERT_EQ(say("AT&T1\r"), "\r\nCONNECT 2400\r\n");
  }
  // The escape as a terminal program sends it: guard time, three plus signs, guard time.
  std::string escape() {
    // Each 1.5 s wait is longer than the one-second guard the default settings need, as
    // EscapeNeedsItsGuardTimes shows.
    uart.take();
    uart.wait(1500_ms);
    uart.type("+++");
    uart.wait(1500_ms);
    return uart.take();
  }

  TestUart uart;
  Modem modem;
};

struct ReplyCase {
  const char* name;
  std::string before;  // typed first; what it brings back is not looked at
  std::string line;
  std::string reply;
};

TEST(Modem, AnswersCommandLinesWithTheirExactBytes) {
  // AT plus twenty E0 pairs puts exactly 40 characters after the AT. Dropping the carriage return
  // and adding V makes 41, which the next case expects refused. Twenty blank-led pairs stay at 40,
  // since blanks are not counted.
  const std::string forty = "AT" + repeat("E0", 20) + "\r";
  // A line whose A and T differ in case is only echoed. S? reads whichever register was named
  // last, even on an earlier line. A line ending in an error applies none of its commands. ATZ and
  // AT&F bring back echo and S2 at 43. With S3 at 33 and S4 at 64, ! ends the line and !@ frames
  // each reply.
  const ReplyCase cases[] = {
      {"echo on", "", "AT\r", "AT\r\r\nOK\r\n"},
      {"lower case", "", "at\r", "at\r\r\nOK\r\n"},
      {"A and T in different cases", "", "aT\r", "aT\r"},
      {"text before the AT", "", "xyAT\r", "xyAT\r\r\nOK\r\n"},
      {"echo off", "ATE0\r", "AT\r", "\r\nOK\r\n"},
      {"blanks", "ATE0\r", "AT S 7 ?\r", "\r\n030\r\n\r\nOK\r\n"},
      {"register read", "ATE0\r", "ATS2?\r", "\r\n043\r\n\r\nOK\r\n"},
      {"register write", "ATE0\r", "ATS2=50S2?\r", "\r\n050\r\n\r\nOK\r\n"},
      {"write without value", "ATE0\r", "ATS0=S0?\r", "\r\n000\r\n\r\nOK\r\n"},
      {"register referenced last", "ATE0S7=45\r", "ATS?\r", "\r\n045\r\n\r\nOK\r\n"},
      {"two reads", "ATE0\r", "ats3?s4?\r", "\r\n013\r\n\r\n010\r\n\r\nOK\r\n"},
      {"letter options are bits of S14", "ATE0\r", "ATS14?\r", "\r\n168\r\n\r\nOK\r\n"},
      {"numeric results", "ATE0V0\r", "ATS2?\r", "043\r\n0\r"},
      {"numeric error", "ATE0V0\r", "ATY\r", "4\r"},
      {"quiet", "ATE0Q1\r", "AT\r", ""},
      {"quiet keeps information", "ATE0Q1\r", "ATS3?\r", "\r\n013\r\n"},
      {"product code", "ATE0\r", "ATI0\r", "\r\n240\r\n\r\nOK\r\n"},
      {"I alone", "ATE0\r", "ATI\r", "\r\n240\r\n\r\nOK\r\n"},
      {"setup string", "", "AT E1 F1 Q0 V1 X1 S2=43\r", "AT E1 F1 Q0 V1 X1 S2=43\r\r\nOK\r\n"},
      {"speaker and test end", "ATE0\r", "ATM0L3C1&C1&D2&T0H0\r", "\r\nOK\r\n"},
      {"unknown command", "ATE0\r", "ATY\r", "\r\nERROR\r\n"},
      {"E out of range", "ATE0\r", "ATE2\r", "\r\nERROR\r\n"},
      {"X out of range", "ATE0\r", "ATX5\r", "\r\nERROR\r\n"},
      {"I2", "ATE0\r", "ATI2\r", "\r\nERROR\r\n"},
      {"register beyond S27", "ATE0\r", "ATS28?\r", "\r\nERROR\r\n"},
      {"value beyond 255", "ATE0\r", "ATS2=256\r", "\r\nERROR\r\n"},
      {"S without a register", "ATE0\r", "ATS\r", "\r\nERROR\r\n"},
      {"&T2", "ATE0\r", "AT&T2\r", "\r\nERROR\r\n"},
      {"& alone", "ATE0\r", "AT&\r", "\r\nERROR\r\n"},
      {"HST settings on a 2400", "ATE0\r", "AT&B1&M0\r", "\r\nERROR\r\n"},
      {"dial string", "ATE0\r", "ATD555Y\r", "\r\nERROR\r\n"},
      {"an error carries out nothing", "ATE0\r", "ATV0Y\r", "\r\nERROR\r\n"},
      {"online without a connection", "ATE0\r", "ATO\r", "\r\nNO CARRIER\r\n"},
      {"backspace", "ATE0\r", "ATY\bS2?\r", "\r\n043\r\n\r\nOK\r\n"},
      {"backspace echoed", "", "ATY\b\r", "ATY\b\r\r\nOK\r\n"},
      {"40 characters", "ATE0\r", forty, "\r\nOK\r\n"},
      {"41 characters", "ATE0\r", forty.substr(0, 42) + "V\r", "\r\nERROR\r\n"},
      {"blanks not counted", "ATE0\r", "AT" + repeat(" E0", 20) + "\r", "\r\nOK\r\n"},
      {"A/ repeats", "ATE0\rATS2?\r", "A/", "\r\n043\r\n\r\nOK\r\n"},
      {"a/ echoed", "ATS3?\r", "a/", "a/\r\n013\r\n\r\nOK\r\n"},
      {"A/ repeats an error", "ATE0\rATY\r", "A/", "\r\nERROR\r\n"},
      {"Z answers with the stored profile", "ATE0V0\r", "ATZ\r", "\r\nOK\r\n"},
      {"Z restores", "ATE0V0S2=50\rATZ\r", "ATS2?\r", "ATS2?\r\r\n043\r\n\r\nOK\r\n"},
      {"&F restores", "ATE0V0S2=50\rAT&F\r", "ATS2?\r", "ATS2?\r\r\n043\r\n\r\nOK\r\n"},
      {"S3 ends lines", "ATE0S3=33S4=64\r", "ATS2?!", "!@043!@!@OK!@"},
  };
  // A new Bench per case keeps register and echo settings from leaking between cases. Whatever the
  // before text brings back is read and dropped by say.
  for (const ReplyCase& c : cases) {
    Bench bench;
    bench.say(c.before);
    EXPECT_EQ(bench.say(c.line), c.reply) << c.name;
  }
}

TEST(Modem, IdentifiesItsClassAndSettings) {
  struct ClassCase {
    const platform::sim::ModemClass* modem_class;
    const char* product_code;
    bool hst_settings;
  };
  const ClassCase cases[] = {
      {&kModem1200, "120", false},
      {&kModem2400, "240", false},
      {&kModemHst, "9600", true},
      {&kModemV32bis, "14400", true},
  };
  std::string checksums;
  for (const ClassCase& c : cases) {
    Bench bench({c.modem_class, ModemFault::none});
    // All four classes can read 1200 baud, so one speed serves every case.
    bench.uart.settings.baud = 1200;
    bench.say("ATE0\r");
    EXPECT_EQ(bench.say("ATI0\r"), std::string("\r\n") + c.product_code + "\r\n\r\nOK\r\n");
    EXPECT_EQ(bench.say("AT&B1&M0\r"), c.hst_settings ? "\r\nOK\r\n" : "\r\nERROR\r\n");
    const std::string checksum = bench.say("ATI1\r");
    // The 13 bytes are a carriage return and line feed, a three-character checksum, and the
    // eight-byte trailer checked next.
    ASSERT_EQ(checksum.size(), 13u) << checksum;
    EXPECT_EQ(checksum.substr(5), "\r\n\r\nOK\r\n");
    // Checksums are gathered with a blank after each, so every class must report one that no
    // earlier class gave.
    EXPECT_EQ(checksums.find(checksum.substr(2, 3)), std::string::npos) << "same checksum";
    checksums += checksum.substr(2, 3) + " ";
  }
}

TEST(Modem, FollowsTheSpeedAndFrameOfEachCommand) {
  Bench bench;
  // 1200 baud, 8 data bits, no parity, one stop bit.
  bench.uart.settings = {1200, 8, 'N', 1};
  EXPECT_EQ(bench.say("AT\r"), "AT\r\r\nOK\r\n");
  // Once say has taken the reply, no arrivals remain recorded.
  ASSERT_EQ(bench.uart.arrivals().size(), 0u);
  bench.uart.settings = {300, 7, 'E', 1};
  bench.uart.type("AT\r");
  // Typed without a take, the bytes stay recorded, and the last one arrived in the frame just set.
  // The modem answers at the speed and frame of the command.
  ASSERT_FALSE(bench.uart.arrivals().empty());
  EXPECT_EQ(bench.uart.arrivals().back().settings, bench.uart.settings);
  bench.uart.wait(300_ms);
  EXPECT_EQ(bench.uart.take(), "AT\r\r\nOK\r\n");
  // A terminal that changes speed after the command reads the reply garbled.
  bench.uart.type("AT\r");
  // The reply goes out at 300 baud with 7 data bits and even parity but is read at 2400 with 8 and
  // none, so no clean OK survives.
  bench.uart.settings = {2400, 8, 'N', 1};
  bench.uart.wait(300_ms);
  EXPECT_EQ(bench.uart.take().find("OK"), std::string::npos);
}

TEST(Modem, CannotReadALineFasterThanItsClass) {
  struct SpeedCase {
    const platform::sim::ModemClass* modem_class;
    std::uint32_t top;
    std::uint32_t too_fast;
  };
  const SpeedCase cases[] = {
      {&kModem1200, 1200, 2400},
      {&kModem2400, 2400, 4800},
      {&kModemHst, 9600, 19200},
      {&kModemV32bis, 14400, 19200},
  };
  for (const SpeedCase& c : cases) {
    Bench bench({c.modem_class, ModemFault::none});
    // Echo goes off at the top speed, and the final check in this loop relies on that.
    bench.uart.settings.baud = c.top;
    EXPECT_EQ(bench.say("ATE0\r"), "ATE0\r\r\nOK\r\n") << c.top;
    bench.uart.settings.baud = c.too_fast;
    // Three lines at the too-fast speed all fail: twice the top speed, except 19200 for the 14400
    // class.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bench.say("AT\r").find("OK"), std::string::npos);
    // Nor did it take any of it as a command: its echo is still off.
    bench.uart.settings.baud = c.top;
    EXPECT_EQ(bench.say("AT\r"), "\r\nOK\r\n") << c.top;
  }
}

TEST(Modem, ReportsCallsOnAPhoneLineThatIsNotThere) {
  struct CallCase {
    const char* name;
    const char* line;
    Nanos earliest;  // nothing comes before, the result by then plus a second
    const char* result;
  };
  // S6 2 s dial tone wait, S7 30 s carrier wait, 2 x S11 95 ms a tone digit.
  const CallCase cases[] = {
      {"X4 finds no dial tone", "ATX4D5551234\r", 2000_ms, "\r\nNO DIALTONE\r\n"},
      {"X2 finds no dial tone", "ATX2D\r", 2000_ms, "\r\nNO DIALTONE\r\n"},
      {"numeric", "ATX4V0DT5551234\r", 2000_ms, "6\r"},
      {"S6 longer", "ATS6=5D\r", 5000_ms, "\r\nNO DIALTONE\r\n"},
      {"S6 shorter than 2 s", "ATS6=0D\r", 2000_ms, "\r\nNO DIALTONE\r\n"},
      {"X0 dials blind", "ATX0D5551234\r", 32000_ms + 7 * 190_ms, "\r\nNO CARRIER\r\n"},
      {"X1 dials blind", "ATX1D\r", 32000_ms, "\r\nNO CARRIER\r\n"},
      {"X3 dials blind", "ATX3D,5\r", 34000_ms + 190_ms, "\r\nNO CARRIER\r\n"},
      {"pulse dialing", "ATX1DP12\r", 32000_ms + 300_ms + 1500_ms, "\r\nNO CARRIER\r\n"},
      {"dial and stay", "ATX1D123;\r", 2000_ms + 3 * 190_ms, "\r\nOK\r\n"},
      {"answer", "ATA\r", 30000_ms, "\r\nNO CARRIER\r\n"},
      {"answer with S7 5", "ATS7=5A\r", 5000_ms, "\r\nNO CARRIER\r\n"},
  };
  // Blind dialing with X0, X1 or X3 waits 2 s, then takes 190 ms per tone digit, then waits S7's
  // 30 s, so seven digits give 32 s plus 1.33 s. The comma in the X3 case adds 2 s. X2 and X4 give
  // up after S6, and never before 2 s. The semicolon answers OK straight after three digits, at
  // 2.57 s.
  for (const CallCase& c : cases) {
    Bench bench;
    bench.say("ATE0\r");
    bench.uart.type(c.line);
    // Just 20 ms before the earliest time there must be no output and no carrier; the further
    // second must bring the result.
    bench.uart.wait(c.earliest - 20_ms);
    EXPECT_EQ(bench.uart.take(), "") << c.name;
    EXPECT_FALSE(bench.uart.status().dcd) << c.name;
    bench.uart.wait(1000_ms);
    EXPECT_EQ(bench.uart.take(), c.result) << c.name;
    // A verbal OK to ATV1 shows the modem is back in command mode, including after the numeric
    // case.
    EXPECT_EQ(bench.say("ATV1\r"), "\r\nOK\r\n") << c.name;
  }
}

TEST(Modem, AKeyAbandonsACallInProgress) {
  Bench bench;
  bench.say("ATE0X1\r");
  bench.uart.type("ATD5551234\r");
  // Five seconds in, the call is still under way, so the x ends it with NO CARRIER. The 40 s wait
  // then shows that no second result comes when the abandoned call's timers would have run out.
  bench.uart.wait(5000_ms);
  EXPECT_EQ(bench.say("x"), "\r\nNO CARRIER\r\n");
  bench.uart.wait(40000_ms);
  EXPECT_EQ(bench.uart.take(), "");
}

TEST(Modem, SelfTestCallsConnectToItsOwnCarrier) {
  struct SelfTestCase {
    const char* name;
    ModemOptions options;
    const char* line;
    Nanos delay;  // class handshake and S9 0.6 s
    const char* connect;
  };
  const SelfTestCase cases[] = {
      {"originate, X0", {}, "AT E0 M0 Q0 X0 V1 S16=1 C1 D\r", 3600_ms, "\r\nCONNECT\r\n"},
      {"answer, X0", {}, "AT E0 M1 Q0 X0 V1 S16=1 A\r", 3600_ms, "\r\nCONNECT\r\n"},
      {"X1 gives the speed", {}, "ATE0X1S16=1D\r", 3600_ms, "\r\nCONNECT 2400\r\n"},
      {"numeric", {}, "ATE0X1V0S16=1D\r", 3600_ms, "10\r"},
      {"dial string ignored", {}, "ATE0X4S16=1DT5551234\r", 3600_ms, "\r\nCONNECT 2400\r\n"},
      {"HST, its own strings",
       {&kModemHst, ModemFault::none},
       "AT E0 M0 Q0 X0 V1 &B1 &M0 S16=1D\r",
       4600_ms,
       "\r\nCONNECT\r\n"},
  };
  // 3.6 s is 3 s of handshake plus 0.6 s; the HST takes 4 s plus 0.6 s. DCD must still be off 50
  // ms before that time, and within 200 ms after it the CONNECT line must be in, with DCD on.
  for (const SelfTestCase& c : cases) {
    Bench bench(c.options);
    bench.uart.type(c.line);
    bench.uart.wait(c.delay - 50_ms);
    EXPECT_FALSE(bench.uart.status().dcd) << c.name;
    bench.uart.take();
    bench.uart.wait(200_ms);
    EXPECT_EQ(bench.uart.take(), c.connect) << c.name;
    EXPECT_TRUE(bench.uart.status().dcd) << c.name;
    std::string pattern;
    // Bytes 1 to 254 sent over the connected line must come back unchanged within 50 ms.
    for (int value = 1; value <= 254; ++value) pattern.push_back(static_cast<char>(value));
    EXPECT_EQ(bench.say(pattern, 50_ms), pattern) << c.name;
  }
}

TEST(Modem, SelfTestCallFailsWithoutACarrierInTime) {
  // With C0 the originating self-test has no carrier to find, and the answering one with S7 at 3 s
  // gives up before the 3.6 s handshake ends.
  for (const char* line : {"ATS16=1C0D\r", "ATS16=1S7=3A\r"}) {
    Bench bench;
    bench.say("ATE0\r");
    bench.uart.type(line);
    bench.uart.wait(40000_ms);
    EXPECT_EQ(bench.uart.take(), "\r\nNO CARRIER\r\n") << line;
    EXPECT_FALSE(bench.uart.status().dcd) << line;
  }
}

TEST(Modem, LoopbackTestEchoesDataUntilEscapedAndEnded) {
  Bench bench;
  bench.start_loopback();
  EXPECT_TRUE(bench.uart.status().dcd);
  std::string pattern;
  for (int value = 1; value <= 254; ++value) pattern.push_back(static_cast<char>(value));
  EXPECT_EQ(bench.say(pattern, 50_ms), pattern);
  EXPECT_EQ(bench.say("AT\r", 50_ms), "AT\r");  // data, not a command
  EXPECT_EQ(bench.escape(), "+++\r\nOK\r\n");
  EXPECT_TRUE(bench.uart.status().dcd);  // still connected, in command mode
  // &T1 is refused while the loopback call is held in command mode; ATO then resumes it.
  EXPECT_EQ(bench.say("AT&T1\r"), "\r\nERROR\r\n");
  EXPECT_EQ(bench.say("ATO\r"), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(bench.say("abc", 50_ms), "abc");
  EXPECT_EQ(bench.escape(), "+++\r\nOK\r\n");
  // &T0 ends the test and drops the carrier, so a later ATO finds nothing to resume.
  EXPECT_EQ(bench.say("AT&T0\r"), "\r\nOK\r\n");
  EXPECT_FALSE(bench.uart.status().dcd);
  EXPECT_EQ(bench.say("ATO\r"), "\r\nNO CARRIER\r\n");
}

TEST(Modem, EscapeNeedsItsGuardTimes) {
  struct EscapeCase {
    const char* name;
    const char* before;  // typed just before the plus signs, with no pause
    Nanos gap;           // between the plus signs
    const char* after;   // typed just after them, with no pause
    bool escapes;
  };
  const EscapeCase cases[] = {
      {"guarded", "", 0, "", true},
      {"slow but within the guard time", "", 900_ms, "", true},
      {"data just before", "x", 0, "", false},
      {"data just after", "", 0, "y", false},
      {"a fourth plus sign", "", 0, "+", false},
      {"too slow", "", 1100_ms, "", false},
  };
  for (const EscapeCase& c : cases) {
    Bench bench;
    bench.start_loopback();
    // This 1.5 s pause is the leading guard time. The before and after text goes straight against
    // the plus signs, and gap goes between each of them.
    bench.uart.wait(1500_ms);
    bench.uart.type(std::string(c.before));
    bench.uart.type("+++", c.gap);
    bench.uart.type(std::string(c.after));
    bench.uart.wait(1500_ms);
    const std::string data = std::string(c.before) + "+++" + c.after;
    // The plus signs loop back as data in every case; only a valid escape adds the OK.
    EXPECT_EQ(bench.uart.take(), c.escapes ? data + "\r\nOK\r\n" : data) << c.name;
    // After an escape the modem is in command mode with echo off, so q does not come back.
    // Otherwise the modem is still in data mode and q loops back.
    EXPECT_EQ(bench.say("q", 50_ms), c.escapes ? "" : "q") << c.name;
  }
}

TEST(Modem, EscapeFollowsS2AndS12) {
  Bench bench;
  // S2=42 makes * the escape character. S12=10 cuts the guard time to 200 ms, counted in fiftieths
  // of a second, so 300 ms pauses are enough.
  bench.say("ATE0S2=42S12=10\r");
  bench.start_loopback();
  bench.uart.wait(300_ms);
  bench.uart.type("+++");
  bench.uart.wait(300_ms);
  // With * as the escape character, +++ is plain data.
  EXPECT_EQ(bench.uart.take(), "+++");
  bench.uart.type("***");
  bench.uart.wait(300_ms);
  EXPECT_EQ(bench.uart.take(), "***\r\nOK\r\n");
  // An S2 of 200 is above 127, which disables the escape. The three bytes of 200, even between
  // two-second guards, come back only as data.
  EXPECT_EQ(bench.say("ATS2=200O\r"), "\r\nCONNECT 2400\r\n");
  bench.uart.wait(2000_ms);
  bench.uart.type(std::string(3, static_cast<char>(200)));
  bench.uart.wait(2000_ms);
  EXPECT_EQ(bench.uart.take(), std::string(3, static_cast<char>(200)));
}

TEST(Modem, DtrDropActsPerAmpersandD) {
  struct DtrCase {
    const char* setting;
    Nanos drop;
    const char* on_drop;
    bool dcd_after;
    const char* at_after;  // the answer to "AT" typed after the drop (in data mode, its echo)
  };
  // &D2 hangs up on a drop longer than S25, and &D0 ignores the drop. &D1 goes to command mode and
  // keeps the call. &D3 also restores the stored profile, which turns echo back on.
  const DtrCase cases[] = {
      {"AT&D2\r", 1000_ms, "\r\nNO CARRIER\r\n", false, "\r\nOK\r\n"},
      {"AT&D2\r", 20_ms, "", true, "AT\r"},  // shorter than S25
      {"AT&D0\r", 1000_ms, "", true, "AT\r"},
      {"AT&D1\r", 1000_ms, "\r\nOK\r\n", true, "\r\nOK\r\n"},
      {"AT&D3\r", 1000_ms, "\r\nNO CARRIER\r\n", false, "AT\r\r\nOK\r\n"},  // E1 again
  };
  for (const DtrCase& c : cases) {
    Bench bench;
    bench.say("ATE0\r");
    bench.say(c.setting);
    bench.start_loopback();
    bench.uart.take();
    // DTR drops while RTS stays up. The modem's response to the drop must have arrived within 100
    // ms of DTR returning.
    bench.uart.set_control(false, true);
    bench.uart.wait(c.drop);
    bench.uart.set_control(true, true);
    bench.uart.wait(100_ms);
    EXPECT_EQ(bench.uart.take(), c.on_drop) << c.setting;
    EXPECT_EQ(bench.uart.status().dcd, c.dcd_after) << c.setting;
    // In data mode the loopback returns the AT itself, so the answer shows which mode the drop
    // left the modem in.
    EXPECT_EQ(bench.say("AT\r", 100_ms), c.at_after) << c.setting;
  }
}

TEST(Modem, StatusLinesFollowPowerRtsAndCarrier) {
  Bench bench;
  EXPECT_TRUE(bench.uart.status().dsr);
  EXPECT_TRUE(bench.uart.status().cts);
  EXPECT_FALSE(bench.uart.status().dcd);
  EXPECT_FALSE(bench.uart.status().ri);
  // CTS follows RTS.
  bench.uart.set_control(true, false);
  EXPECT_FALSE(bench.uart.status().cts);
  bench.uart.set_control(true, true);
  // &C0 holds DCD on with no call, while &C1 makes DCD follow the carrier, which is absent here.
  bench.say("AT&C0\r");
  EXPECT_TRUE(bench.uart.status().dcd);
  bench.say("AT&C1\r");
  EXPECT_FALSE(bench.uart.status().dcd);
  bench.say("ATS21=208\r");  // &C0 written as a register bit
  EXPECT_TRUE(bench.uart.status().dcd);
}

// The dialogue of the program's modem tests and carrier tests, with its pacing: 80 ms after
// each character of a command, the escape between guard times of 2.5 s, the hardware reset.
struct PacedTerminal {
  explicit PacedTerminal(Bench& b) : bench(b) {}
  std::string command(std::string_view text, Nanos wait) {
    bench.uart.take();
    // Each character is followed by 80 ms before the next one. The carriage return goes out with
    // no pause after it, and the reply is then collected for wait.
    for (char c : text) bench.uart.type(std::string(1, c), 80_ms);
    bench.uart.type("\r");
    bench.uart.wait(wait);
    return bench.uart.take();
  }
  // Whatever comes back stays in the UART for the caller to take.
  void escape() {
    bench.uart.wait(2500_ms);
    bench.uart.type("+++");
    bench.uart.wait(2500_ms);
  }
  // A one-second DTR drop, then an escape in case the modem is still in data mode, then ATZ. The
  // take at the start of command drops whatever the drop and the escape produced, so only the ATZ
  // reply is returned.
  std::string hard_reset() {
    bench.uart.take();
    bench.uart.set_control(false, true);
    bench.uart.wait(1000_ms);
    bench.uart.set_control(true, true);
    escape();
    return command("ATZ", 3000_ms);
  }
  Bench& bench;
};

TEST(Modem, CarriesTheProgramsCarrierTestThroughOneCall) {
  Bench bench;
  PacedTerminal terminal(bench);
  EXPECT_EQ(terminal.command("AT", 3000_ms), "AT\r\r\nOK\r\n");
  EXPECT_NE(terminal.command("ATI0", 3000_ms).find("240"), std::string::npos);
  EXPECT_NE(terminal.hard_reset().find("OK"), std::string::npos);
  // The originate and answer self-test calls run in turn on the same modem. The hard reset at the
  // end of each must leave DCD off for the next one.
  for (const char* start : {"AT E1 M0 Q0 X0 V1 S16=1 C1 D", "AT E1 M0 Q0 X0 V1 S16=1 A"}) {
    EXPECT_FALSE(bench.uart.status().dcd) << start;
    EXPECT_NE(terminal.command(start, 15000_ms).find("CONNECT"), std::string::npos) << start;
    EXPECT_TRUE(bench.uart.status().dcd) << start;
    // Five idle seconds, longer than the guard time, come first. Then each byte must loop back
    // within 10 ms on its own.
    bench.uart.wait(5000_ms);
    for (int value = 1; value <= 254; ++value) {
      bench.uart.type(std::string(1, static_cast<char>(value)));
      bench.uart.wait(10_ms);
      ASSERT_EQ(bench.uart.take(), std::string(1, static_cast<char>(value))) << start;
    }
    terminal.escape();
    EXPECT_EQ(bench.uart.take(), "+++\r\nOK\r\n") << start;  // the plus signs are data too
    // In command mode again, S16=0 must be answered with OK before the reset.
    EXPECT_NE(terminal.command("AT S16=0", 1000_ms).find("OK"), std::string::npos) << start;
    EXPECT_NE(terminal.hard_reset().find("OK"), std::string::npos) << start;
  }
}

TEST(ModemFaults, DeadAndSwitchedOffModemsNeverAnswer) {
  for (ModemFault fault : {ModemFault::dead, ModemFault::off}) {
    Bench bench({&kModem2400, fault});
    PacedTerminal terminal(bench);
    // A dead modem has power, so DSR and CTS are up; a switched-off one shows neither.
    const bool powered = fault == ModemFault::dead;
    EXPECT_EQ(bench.uart.status().dsr, powered);
    EXPECT_EQ(bench.uart.status().cts, powered);
    EXPECT_FALSE(bench.uart.status().dcd);
    EXPECT_EQ(terminal.command("AT", 3000_ms), "");
    for (int reset = 0; reset < 3; ++reset) EXPECT_EQ(terminal.hard_reset(), "");
    EXPECT_EQ(terminal.command("AT&T1", 3000_ms), "");
    // &T1 never connected, so data is not looped back either.
    EXPECT_EQ(bench.say("data", 100_ms), "");
  }
}

TEST(ModemFaults, LateModemWakesAtTheSecondDtrDrop) {
  Bench bench({&kModem2400, ModemFault::late});
  PacedTerminal terminal(bench);
  EXPECT_TRUE(bench.uart.status().dsr);
  EXPECT_EQ(terminal.command("AT", 3000_ms), "");
  EXPECT_EQ(terminal.hard_reset(), "");
  EXPECT_EQ(terminal.command("AT", 3000_ms), "");
  // The second DTR drop wakes the modem, which then answers ATZ with echo, as after a normal
  // reset.
  EXPECT_EQ(terminal.hard_reset(), "ATZ\r\r\nOK\r\n");
  EXPECT_EQ(terminal.command("AT", 3000_ms), "AT\r\r\nOK\r\n");
}

TEST(ModemFaults, RejectSetupRefusesEveryLineThatSetsS2) {
  // A line that would write S2 is refused whole, whether S2 is named directly or through the
  // register pointer set on this line or an earlier one. A refused line carries nothing out, so
  // its V0 is not applied and a later AT gets a verbal OK. Reading S2 and writing other registers
  // still work.
  const ReplyCase cases[] = {
      {"setup string", "", "AT E1 F1 Q0 V1 X1 S2=43\r", "AT E1 F1 Q0 V1 X1 S2=43\r\r\nERROR\r\n"},
      {"S2 alone", "ATE0\r", "ATS2=43\r", "\r\nERROR\r\n"},
      {"S2 through the pointer", "ATE0\r", "ATS2S=43\r", "\r\nERROR\r\n"},
      {"S2 through the last line's pointer", "ATE0S2\r", "ATS=43\r", "\r\nERROR\r\n"},
      {"nothing carried out", "ATE0\rATV0S2=43\r", "AT\r", "\r\nOK\r\n"},
      {"reading S2", "ATE0\r", "ATS2?\r", "\r\n043\r\n\r\nOK\r\n"},
      {"other registers", "ATE0\r", "ATS3=13S12=50\r", "\r\nOK\r\n"},
  };
  for (const ReplyCase& c : cases) {
    Bench bench({&kModem2400, ModemFault::reject_setup});
    bench.say(c.before);
    EXPECT_EQ(bench.say(c.line), c.reply) << c.name;
  }
}

TEST(ModemFaults, NoIdentificationAnswersI0WithError) {
  Bench bench({&kModem2400, ModemFault::no_identification});
  bench.say("ATE0\r");
  EXPECT_EQ(bench.say("ATI0\r"), "\r\nERROR\r\n");
  EXPECT_EQ(bench.say("ATI\r"), "\r\nERROR\r\n");
  // I1 still answers; its checksum digits are skipped.
  EXPECT_EQ(bench.say("ATI1\r").substr(5), "\r\n\r\nOK\r\n");
  EXPECT_EQ(bench.say("AT\r"), "\r\nOK\r\n");
}

TEST(ModemFaults, ForcedCarrierKeepsDcdOnWhateverHappens) {
  Bench bench({&kModem2400, ModemFault::forced_carrier});
  // DCD stays on through &C1, through the end of a loopback call with a hang-up, and through a
  // second with both control lines dropped.
  EXPECT_TRUE(bench.uart.status().dcd);
  bench.say("AT&C1\r");
  EXPECT_TRUE(bench.uart.status().dcd);
  bench.start_loopback();
  bench.escape();
  bench.say("AT&T0H0\r");
  EXPECT_TRUE(bench.uart.status().dcd);
  bench.uart.set_control(false, false);
  bench.uart.wait(1000_ms);
  EXPECT_TRUE(bench.uart.status().dcd);
}

// Returns what the loopback sends back for the given number of rounds of bytes 1 to 254, collected
// until 100 ms after the last byte.
std::string loop_pattern(Bench& bench, int rounds) {
  std::string pattern;
  for (int round = 0; round < rounds; ++round)
    for (int value = 1; value <= 254; ++value) pattern.push_back(static_cast<char>(value));
  bench.start_loopback();
  return bench.say(pattern, 100_ms);
}

TEST(ModemFaults, NoisyLineAltersAboutOneByteInFiftyTheSameWayEachRun) {
  Bench clean;
  const int rounds = 4;
  const std::string sent = loop_pattern(clean, rounds);
  // Four rounds make 1016 bytes.
  ASSERT_EQ(sent.size(), 254u * rounds);
  Bench first({&kModem2400, ModemFault::noisy_line});
  Bench second({&kModem2400, ModemFault::noisy_line});
  const std::string received = loop_pattern(first, rounds);
  ASSERT_EQ(received.size(), sent.size());
  int altered = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // A nonzero XOR that shares no bit with itself minus one is a power of two, so exactly one bit
    // of that byte changed.
    const unsigned difference = static_cast<unsigned char>(sent[i] ^ received[i]);
    if (difference == 0) continue;
    ++altered;
    EXPECT_EQ(difference & (difference - 1), 0u) << "one bit altered at " << i;
  }
  // One byte in fifty of 1016 is 20, so the count must lie between 10 and 40.
  EXPECT_GE(altered, static_cast<int>(sent.size()) / 50 / 2);
  EXPECT_LE(altered, static_cast<int>(sent.size()) / 50 * 2);
  // A second noisy modem altering exactly the same bytes shows the noise repeats from run to run.
  EXPECT_EQ(loop_pattern(second, rounds), received);
  // Command mode is not on the line: replies come back clean.
  EXPECT_NE(first.escape().find("\r\nOK\r\n"), std::string::npos);
  EXPECT_EQ(first.say("ATS2?\r"), "\r\n043\r\n\r\nOK\r\n");
}

TEST(ModemFaults, SlowEchoReturnsEachByteOneAndAHalfSecondsLate) {
  Bench bench({&kModem2400, ModemFault::slow_echo});
  EXPECT_EQ(bench.say("ATE0\r"), "ATE0\r\r\nOK\r\n");  // commands are answered at once
  bench.start_loopback();
  // Nothing is back after 1.4 s, and both bytes arrive within the next 200 ms, about 1.5 s after
  // they were sent.
  EXPECT_EQ(bench.say("ab", 1400_ms), "");
  bench.uart.wait(200_ms);
  EXPECT_EQ(bench.uart.take(), "ab");
  // This 1.5 s also serves as the leading guard time before the plus signs.
  bench.uart.wait(1500_ms);
  bench.uart.type("+++");
  bench.uart.wait(1100_ms);
  EXPECT_EQ(bench.uart.take(), "\r\nOK\r\n");  // the plus signs come back later
  bench.uart.wait(500_ms);
  EXPECT_EQ(bench.uart.take(), "+++");
}

}  // namespace
