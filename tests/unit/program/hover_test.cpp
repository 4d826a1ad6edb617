// Hover decisions: the inside test, coordinates, and when the page is told.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "widget/hover_watcher.h"

namespace quillory {
void PrintTo(const HoverState& s, std::ostream* os) {
  *os << "{" << s.inside << "," << s.x << "," << s.y << "}";
}
}  // namespace quillory

namespace {

using quillory::HoverSample;
using quillory::HoverState;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A 340 x 400 widget at (100, 200); the cursor given as offsets from its top-left corner.
HoverSample at(double dx, double dy, std::optional<double> scale = 1.0) {
  return HoverSample{{100 + dx, 200 + dy}, {100, 200}, {340, 400}, scale};
}

// The reports of a run of cycles from the start state.
std::vector<HoverState> reports(const std::vector<HoverSample>& cycles) {
  std::vector<HoverState> sent;
  HoverState state;
  for (const auto& sample : cycles) {
    auto step = quillory::hover_step(state, sample);
    if (step.report) sent.push_back(*step.report);
    state = step.next;
  }
  return sent;
}

TEST(HoverStep, EdgesLeftAndTopInsideRightAndBottomOutside) {
  struct Case {
    double dx, dy;
    bool inside;
  } cases[] = {
      {0, 0, true},        {0, 399.999, true},  {339.999, 0, true}, {339.5, 399.5, true},
      {-0.001, 10, false}, {10, -0.001, false}, {340, 10, false},   {10, 400, false},
      {340, 400, false},   {nan, 10, false},    {10, nan, false},
  };
  for (const auto& c : cases) {
    // From a reported inside state, so that "outside" shows as a report too.
    auto step = quillory::hover_step(HoverState{true, -7, -7}, at(c.dx, c.dy));
    ASSERT_TRUE(step.report) << c.dx << "," << c.dy;
    EXPECT_EQ(step.report->inside, c.inside) << c.dx << "," << c.dy;
  }
}

TEST(HoverStep, Sequences) {
  struct Case {
    const char* name;
    std::vector<HoverSample> cycles;
    std::vector<HoverState> sent;
  } cases[] = {
      {"outside from the start, moving about",
       {at(-50, 10), at(500, 10), at(10, -1), at(-1, -1)},
       {}},
      {"first inside cycle", {at(-50, 10), at(10, 20)}, {{true, 10, 20}}},
      {"held still sends once; a lost delivery is not repeated either",
       {at(10, 20), at(10, 20), at(10.4, 19.6)},
       {{true, 10, 20}}},
      {"moving inside",
       {at(10, 20), at(11, 20), at(11, 21)},
       {{true, 10, 20}, {true, 11, 20}, {true, 11, 21}}},
      {"scale 2: 11 and 12 round alike, 13 does not, -3 leaves",
       {at(11, 0, 2.0), at(12, 0, 2.0), at(13, 0, 2.0), at(-3, 0, 2.0)},
       {{true, 6, 0}, {true, 7, 0}, {false, -2, 0}}},
      {"halves away from zero", {at(5, 5, 2.0), at(-5, 5, 2.0)}, {{true, 3, 3}, {false, -3, 3}}},
      {"leaving sends one event with the outside position, then nothing",
       {at(10, 20), at(-5, 450), at(-80, 900), at(700, 3)},
       {{true, 10, 20}, {false, -5, 450}}},
      {"re-entering at the last reported position",
       {at(10, 20), at(-5, 20), at(10, 20)},
       {{true, 10, 20}, {false, -5, 20}, {true, 10, 20}}},
      {"no scale factor: physical offsets", {at(25, 31, std::nullopt)}, {{true, 25, 31}}},
      {"NaN counts as outside and as 0",
       {at(10, 20), at(nan, 20), at(10, 20), at(10, nan)},
       {{true, 10, 20}, {false, 0, 20}, {true, 10, 20}, {false, 10, 0}}},
      // Hidden cycles never reach the decision; shown again elsewhere inside, one event.
      {"hidden, then shown at another inside position",
       {at(10, 20), at(50, 60)},
       {{true, 10, 20}, {true, 50, 60}}},
      {"saturated to 32 bits",
       {at(10, 20), HoverSample{{1e12, -1e12}, {100, 200}, {340, 400}, 1.0}},
       {{true, 10, 20},
        {false, std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int32_t>::min()}}},
  };
  for (const auto& c : cases) EXPECT_EQ(reports(c.cycles), c.sent) << c.name;
}

TEST(HoverStep, StateKeepsLastReportWhileOutside) {
  HoverState last{false, -5, 450};
  auto step = quillory::hover_step(last, at(-300, -300));
  EXPECT_FALSE(step.report);
  EXPECT_EQ(step.next, last);
}

TEST(HoverPayload, CompactMembersInOrder) {
  EXPECT_EQ(quillory::widget_hover_payload({true, 6, -2}).dump(),
            R"({"inside":true,"x":6,"y":-2})");
  EXPECT_EQ(
      quillory::widget_hover_payload({false, std::numeric_limits<std::int32_t>::min(), 0}).dump(),
      R"({"inside":false,"x":-2147483648,"y":0})");
}

}  // namespace
