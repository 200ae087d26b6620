// Frames from indicator and balance manuals through the format table: each
// must be recognised by its own format with the fields the manual gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "serial/weight/weight_formats.hpp"

namespace velmora {
namespace {

struct Reading {
  std::string frame;
  std::optional<std::string> weight;
  std::string unit = "";
  std::optional<bool> stable = std::nullopt;
  std::optional<bool> net = std::nullopt;
  bool overload = false;
};

constexpr std::nullopt_t none = std::nullopt;

void expectReadings(std::string_view format, const std::vector<Reading>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.frame));
    auto r = recogniseFrame(c.frame);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->format, format);
    EXPECT_EQ(r->weight, c.weight);
    EXPECT_EQ(r->unit, c.unit);
    EXPECT_EQ(r->stable, c.stable);
    EXPECT_EQ(r->net, c.net);
    EXPECT_EQ(r->overload, c.overload);
    EXPECT_EQ(r->frame, c.frame);
  }
}

// Frames of no known format, or of a format other than the one that
// resembles them.
void expectNotFormat(std::string_view format, const std::vector<std::string>& frames) {
  for (const auto& frame : frames) {
    auto r = recogniseFrame(frame);
    EXPECT_TRUE(!r || r->format != format)
        << ::testing::PrintToString(frame) << " as " << r->format;
  }
}

// Layout and status bits from the continuous output appendices of the
// METTLER TOLEDO Wildcat technical manual, the Fairbanks FB3000 operator's
// manual and the Cardinal 225 technical manual; the 0x31 frame is a capture
// from a METTLER TOLEDO Jaguar printed in the ScaleResource scales manual.
TEST(WeightFormats, ToledoContinuous) {
  expectReadings("toledo-continuous", {
                                          // A: 2 decimals; B: kg, gross, positive, stable.
                                          {"\x02,0 001234000000\r", "12.34", "kg", true, false},
                                          // A: 1 decimal; B: lb, net, negative, in motion.
                                          {"\x02++ 000105000020\r", "-10.5", "lb", false, true},
                                          // Short form without tare, 3 decimals, blanks for zeros.
                                          {"\x02-0    250\r", "0.250", "kg", true, false},
                                          // A: a fixed zero of the display among the six digits.
                                          {"\x02"
                                           "1     200      \r",
                                           "200", "lb", true, false},
                                          // B: out of range, positive (over) and negative (under).
                                          {"\x02,4 999999000000\r", none, "kg", true, false, true},
                                          {"\x02,6 000000000000\r", none, "kg", true, false, false},
                                          // Parity bit set on a status byte.
                                          {"\x02\xac"
                                           "0 001234000000\r",
                                           "12.34", "kg", true, false},
                                      });
  expectNotFormat("toledo-continuous", {
                                           "\x02,0 0012340000\r",      // wrong length
                                           "\x02,0 00x234000000\r",    // not a digit
                                           "\x02,0 0012 4000000\r",    // blank inside
                                           "\x02,0 001234000000\x03",  // ETX end
                                           "\x02\x01"
                                           "0 001234000000\r",  // control byte
                                       });
}

// The 12-byte continuous format of the Yaohua XK3190-A23P and Nikcell
// XK3190-A26 manuals ("continuous communication format 0"), checksums
// worked out by the manuals' rule.
TEST(WeightFormats, StxXor) {
  expectReadings("stx-xor", {
                                {"\x02+00123421D\x03", "12.34"},
                                {"\x02-00010021E\x03", "-1.00"},
                                {"\x02+12345601C\x03", "123456"},
                                {"\x02+00000001B\x03", "0"},
                                {"\x02+00000531D\x03", "0.005"},
                                {"\x02+00123421d\x03", "12.34"},
                            });
  expectNotFormat("stx-xor", {
                                 "\x02+00123421E\x03",  // wrong checksum
                                 "\x02+00124421D\x03",  // digit changed
                                 "\x02+00123451D\x03",  // 5 decimals
                                 "\x02 00123421D\x03",  // no sign
                                 "\x02+00123421D\r",    // CR end
                             });
}

// Nikcell XK3190-A26 "continuous communication format 1" and Yaohua
// XK3190-A23P "format 2": "=000.3000" is 3.000, "=00.1000-" is -1.00.
TEST(WeightFormats, ReversedDigits) {
  expectReadings("reversed-digits", {
                                        {"=000.3000", "3.000"},
                                        {"=00.1000-", "-1.00"},
                                        {"=00000000", "0"},
                                        {"=543.2100", "12.345"},
                                        {"=04321000", "12340"},
                                    });
  expectNotFormat("reversed-digits",
                  {"=000.300", "=000.30000", "=0.0.3000", "=000.3+00", "=000 3000", "000.3000="});
}

// Yaohua XK3190-A12(E): "WG004.139kg3D" is 4.139 kg gross, nine blanks and
// "OL23" or "LO23" out of range; other lines by the manual's checksum rule.
TEST(WeightFormats, WgXor) {
  expectReadings("wg-xor", {
                               {"WG004.139kg3D", "4.139", "kg", none, false},
                               {"\x02WG004.139kg3D\r\n", "4.139", "kg", none, false},
                               {"WN012.500kg3D", "12.500", "kg", none, true},
                               {"WG-00.500kg2A", "-0.500", "kg", none, false},
                               {"WG001250 kg3A", "1250", "kg", none, false},
                               {"         OL23", none, "", none, none, true},
                               {"         LO23", none, "", none, none, false},
                           });
  expectNotFormat("wg-xor", {"WG004.139kg3E", "WG004.139kg3", "WX004.139kgXX", "WG004.139kg3D "});
}

// Replies from the METTLER TOLEDO MT-SICS reference manual and operating
// instructions (command S, SI): "S S     100.00 g", "S D", "S +", "S -";
// "S I +" and "S I -" from the "MT" output format of the A&D GH manual.
TEST(WeightFormats, Sics) {
  expectReadings("sics", {
                             {"S S     100.00 g", "100.00", "g", true},
                             {"S D     100.00 g", "100.00", "g", false},
                             {"S S    -12.345 kg", "-12.345", "kg", true},
                             {"S D -  183.96 g", "-183.96", "g", false},
                             {"SU S      1.820 lb", "1.820", "lb", true},
                             {"S S 7 PCS", "7", "pcs", true},
                             {"S +", none, "", none, none, true},
                             {"S -", none, "", none, none, false},
                             {"S I +", none, "", none, none, true},
                             {"S I -", none, "", none, none, false},
                         });
  expectNotFormat("sics", {"S I", "S", "S X 100.00 g", "S S", "S S 100.00 g extra", "SS 100.00 g",
                           "S D 1-00 g", "ES", "S +1"});
}

// A&D EK-L, GC, FG and EJ manuals ("A&D standard format"), the Triner
// TS-700 and Selleton SL-7516 "PC continuous sending format" (ST/US/OL,
// GS/NT), the Tiger TI-02 and Dini Argeo DGT4X strings (comma before the
// unit, UL under range).
TEST(WeightFormats, StatusPrefixed) {
  expectReadings("status-prefixed", {
                                        {"ST,GS,+0012.34kg", "12.34", "kg", true, false},
                                        {"US,NT,-   1.20 kg", "-1.20", "kg", false, true},
                                        {"ST,+00123.45  g", "123.45", "g", true},
                                        {"QT,+00012345 PC", "12345", "pc", true},
                                        {"ST,+000123.4   %", "123.4", "%", true},
                                        {"ST,+0001.234 kg", "1.234", "kg", true},
                                        {"ST,OK,+0001.234 kg", "1.234", "kg", true},
                                        {"ST,--,+00123.45 kg", "123.45", "kg", true},
                                        {"US,+00000.00  g", "0.00", "g", false},
                                        {"ST,-00001234  g", "-1234", "g", true},
                                        {"ST,TR,+0002.50kg", "2.50", "kg", true},
                                        {"ST,GS, 1234.5,kg", "1234.5", "kg", true, false},
                                        {"ST,GS,     0.0,kg", "0.0", "kg", true, false},
                                        {"ST,GS,+0012.34", "12.34", "", true, false},
                                        {"OL,GS,+      ", none, "", none, false, true},
                                        {"OL,+999999.9  g", none, "g", none, none, true},
                                        {"OL,-99999999 PC", none, "pc", none, none, false},
                                        {"OL,+9999999E+19", none, "", none, none, true},
                                        {"UL,GS,-   99.9,kg", none, "kg", none, false, false},
                                        {"\x02ST,GS,+0012.34kg\r", "12.34", "kg", true, false},
                                    });
  expectNotFormat("status-prefixed", {"ST,GS,+0012.34kg extra", "ST,VL,+0012.34",
                                      "XX,GS,+0012.34kg", "ST GS +0012.34kg", "ST,", "ST,GS,",
                                      "ST,GS,+", "ST,GS,+12.3.4kg", "OL,GS,+\x01", "S", ""});
}

// Ohaus RS232 interface and Explorer manuals ("*******12.73*g****?",
// "******0.4500*oz****", "***********3*PCS**?", "********0.85*oz*****WET*WT",
// "*******0.211*kg*?") and the Ohaus Defender 3000 indicator format
// (polarity, weight, unit, stability, legend G/NET/T).
TEST(WeightFormats, WeightUnitFlag) {
  expectReadings("weight-unit-flag", {
                                         {"     12.73 g ?", "12.73", "g", false},
                                         {"       12.73 g    ?", "12.73", "g", false},
                                         {"        0.00 g     ", "0.00", "g", true},
                                         {"      0.4500 oz    ", "0.4500", "oz", true},
                                         {"      0.5950 oz   ?", "0.5950", "oz", false},
                                         {"           3 PCS  ?", "3", "pcs", false},
                                         {"        0.85 oz     WET WT", "0.85", "oz", true},
                                         {"       0.211 kg ?", "0.211", "kg", false},
                                         {"     192.21 g   NET", "192.21", "g", true, true},
                                         {"-    12.5 kg ?  G", "-12.5", "kg", false, false},
                                         {"      7.01 g  ? 00:00:15", "7.01", "g", false},
                                     });
  expectNotFormat("weight-unit-flag", {"  +  25.5 kg", "  25.5 kg ", "25.5kg  ", "  25.5 kg  ! ",
                                       "  25.5 kg  12.5 lb", "  25.5   ?"});
}

// The last resort: any line with one signed decimal number and an optional
// unit, e.g. the A&D "NU" format and the Sartorius 16-character output.
TEST(WeightFormats, PlainNumber) {
  expectReadings("plain-number", {
                                     {"  +  25.5 kg", "25.5", "kg"},
                                     {"+000123.45", "123.45", ""},
                                     {"-0.50", "-0.50", ""},
                                     {"-0.00 kg", "0.00", "kg"},
                                     {"+     12.34 g", "12.34", "g"},
                                     {"12.5kg", "12.5", "kg"},
                                     {".5 lb", "0.5", "lb"},
                                     {"007", "7", ""},
                                     {"  25.5 kg ", "25.5", "kg"},
                                 });
  expectNotFormat("plain-number", {"", "   ", "kg", "+", "1.2.3", "12 13", "12.5 kg x", "ID 12",
                                   "12,5 kg", "1234567890123456", "--1", "+-1"});
}

TEST(WeightFormats, EveryFormatHasAUniqueName) {
  std::vector<std::string_view> names;
  for (const auto& format : weightFormats()) {
    EXPECT_EQ(std::count(names.begin(), names.end(), format.name), 0) << format.name;
    names.push_back(format.name);
  }
  EXPECT_EQ(names.back(), "plain-number");
}

}  // namespace
}  // namespace velmora
