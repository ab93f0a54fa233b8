/*
 * Tests two animation helpers and the pill drawing functions. FlapState holds a reveal between 0
 * and 1; step_towards moves it exponentially towards a target at a rate of 14 per second, and
 * slide gives an eased-out view of the same value. StatusBubble computes opacity from explicit
 * instants: a 180 ms fade-in after poke, a 2800 ms hold and a 600 ms fade-out. needs_frame and
 * wake_at tell the caller when it must redraw, and hover holds the pill shown. pill_size and
 * draw_pill size a pill from its text and paint it inside a fixed margin.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/flap_state.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/status_bubble.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace wexo_ui {
namespace {

TEST(FlapStateTest, StepsTowardsTheTargetExponentiallyAndSnaps) {
  struct Case {
    double start;
    double target;
    double seconds;
    double expected;
  };
  // One 16 ms frame covers 1 - e^-0.224, about 0.2007 of the distance; a step capped at 0.1 s
  // covers 1 - e^-1.4, about 0.7534.
  const double one_frame = 1.0 - std::exp(-14.0 * 0.016);
  const double capped = 1.0 - std::exp(-14.0 * 0.1);
  const Case cases[] = {
      {0.0, 1.0, 0.016, one_frame},
      {1.0, 0.0, 0.016, 1.0 - one_frame},
      {0.0, 1.0, 5.0, capped},       // a stalled frame moves no more than 0.1 s worth
      {0.5, 1.0, -1.0, 0.5},         // time never runs backwards
      {0.9995, 1.0, 0.0, 1.0},       // closer than 0.001 snaps
      {0.998, 1.0, 0.0, 0.998},      // 0.002 away does not
      {0.0005, 0.0, 0.0, 0.0},
  };
  for (const Case& test_case : cases) {
    FlapState flap(test_case.start);
    flap.step_towards(test_case.target, test_case.seconds);
    EXPECT_NEAR(flap.reveal(), test_case.expected, 1e-12)
        << test_case.start << " -> " << test_case.target << " in " << test_case.seconds;
  }
}

TEST(FlapStateTest, SettlesAndReportsMovementUntilThen) {
  FlapState flap(0.0);
  EXPECT_TRUE(flap.is_moving_towards(1.0));
  int frames = 0;
  // The distance left after n frames is 0.7993^n, which drops below the 0.001 snap threshold after
  // 31 frames, about half a second. The cap of 1000 ends the loop if it never settles.
  while (flap.is_moving_towards(1.0) && frames < 1000) {
    flap.step_towards(1.0, 0.016);
    ++frames;
  }
  EXPECT_EQ(flap.reveal(), 1.0);
  EXPECT_LT(frames, 60) << "about half a second at 60 frames per second";
  EXPECT_FALSE(flap.is_moving_towards(1.0));
  // jump_to clamps its argument into the range 0 to 1.
  flap.jump_to(-3.0);
  EXPECT_EQ(flap.reveal(), 0.0);
  flap.jump_to(7.0);
  EXPECT_EQ(flap.reveal(), 1.0);
}

TEST(FlapStateTest, SlideEasesOutFromHiddenToShown) {
  FlapState flap(0.0);
  EXPECT_EQ(flap.slide(), 0.0);
  double previous = 0.0;
  // slide must rise strictly at each tenth of the reveal, stay at or above the reveal, and reach
  // exactly 1.
  for (int step = 1; step <= 10; ++step) {
    flap.jump_to(step / 10.0);
    EXPECT_GT(flap.slide(), previous) << "monotonic";
    EXPECT_GE(flap.slide(), flap.reveal()) << "ahead of the reveal: eased out";
    previous = flap.slide();
  }
  EXPECT_EQ(flap.slide(), 1.0);
}

using Instant = StatusBubble::Instant;
using std::chrono::milliseconds;

TEST(StatusBubbleTest, FadesInHoldsAndFadesOut) {
  // Every call takes its instant as an argument, so real elapsed time never affects the results.
  const Instant t0 = StatusBubble::Clock::now();
  StatusBubble bubble;
  EXPECT_EQ(bubble.alpha(t0), 0.0) << "never poked";
  EXPECT_FALSE(bubble.needs_frame(t0));
  bubble.poke(t0);
  struct Case {
    milliseconds at;
    double alpha;
    bool needs_frame;
  };
  // Both fades are linear: 90 ms into the fade-in gives 0.5, and 300 ms into the 600 ms fade-out
  // also gives 0.5. Frames are needed only while a fade is running, so the steady hold and the
  // hidden state need none, while the instant the hold ends already asks for one.
  const Case cases[] = {
      {milliseconds(0), 0.0, true},
      {milliseconds(90), 0.5, true},
      {milliseconds(180), 1.0, false},
      {milliseconds(180 + 2800), 1.0, true},
      {milliseconds(180 + 2800 + 300), 0.5, true},
      {milliseconds(180 + 2800 + 600), 0.0, false},
      {milliseconds(10'000), 0.0, false},
  };
  // During the hold the bubble needs no frames, so wake_at returns the end of the hold, 2980 ms
  // after the poke.
  EXPECT_EQ(bubble.wake_at(t0 + milliseconds(500)), t0 + milliseconds(180 + 2800))
      << "the hold asks only for the frame that ends it";
  for (const Case& test_case : cases) {
    EXPECT_NEAR(bubble.alpha(t0 + test_case.at), test_case.alpha, 1e-9) << test_case.at.count();
    EXPECT_EQ(bubble.needs_frame(t0 + test_case.at), test_case.needs_frame)
        << test_case.at.count();
  }
}

TEST(StatusBubbleTest, PokeDuringAFadeContinuesFromTheCurrentOpacity) {
  const Instant t0 = StatusBubble::Clock::now();
  StatusBubble bubble;
  bubble.poke(t0);
  const Instant fading = t0 + milliseconds(180 + 2800 + 300);  // half faded out
  ASSERT_NEAR(bubble.alpha(fading), 0.5, 1e-9);
  bubble.poke(fading);
  // The fade-in resumes from 0.5, so only half of its 180 ms, 90 ms, remains before a fresh 2800
  // ms hold.
  EXPECT_NEAR(bubble.alpha(fading), 0.5, 1e-9) << "no flash";
  EXPECT_NEAR(bubble.alpha(fading + milliseconds(90)), 1.0, 1e-9) << "the rest of the fade-in";
  EXPECT_NEAR(bubble.alpha(fading + milliseconds(90 + 2800)), 1.0, 1e-9) << "a full hold";
  EXPECT_LT(bubble.alpha(fading + milliseconds(90 + 2800 + 100)), 1.0);

  // A poke while fully shown restarts the hold without touching the opacity.
  StatusBubble shown;
  shown.poke(t0);
  shown.poke(t0 + milliseconds(2000));
  // The hold restarts at 2000 ms, so the pill is still fully shown at 4800 ms and fading by 5100
  // ms.
  EXPECT_EQ(shown.alpha(t0 + milliseconds(2000 + 2800)), 1.0);
  EXPECT_LT(shown.alpha(t0 + milliseconds(2000 + 2800 + 300)), 1.0);
}

TEST(StatusBubbleTest, HoverKeepsThePillShownAndFramesStopWhileHovered) {
  const Instant t0 = StatusBubble::Clock::now();
  StatusBubble bubble;
  bubble.poke(t0);
  bubble.set_hover(true);
  EXPECT_EQ(bubble.alpha(t0 + milliseconds(1000)), 1.0);
  // No frame asks for a minute: the hover still holds the pill.
  const Instant late = t0 + milliseconds(60'000);
  EXPECT_EQ(bubble.alpha(late), 1.0);
  EXPECT_FALSE(bubble.needs_frame(late)) << "a hovered, shown pill is idle";

  // set_hover takes no instant. The numbers here put the start of the new hold at late, so the
  // pill is fully shown at late + 2800 and gone by late + 3400.
  bubble.set_hover(false);
  EXPECT_EQ(bubble.alpha(late + milliseconds(2800)), 1.0) << "held after the pointer left";
  EXPECT_TRUE(bubble.needs_frame(late + milliseconds(2800)));
  EXPECT_EQ(bubble.alpha(late + milliseconds(2800 + 600)), 0.0);

  // Hovering a hidden pill brings it back with a fade-in.
  StatusBubble hidden;
  // Hovering a bubble that was never poked starts the same 180 ms fade-in from t0.
  hidden.set_hover(true);
  EXPECT_EQ(hidden.alpha(t0), 0.0);
  EXPECT_TRUE(hidden.needs_frame(t0));
  EXPECT_NEAR(hidden.alpha(t0 + milliseconds(90)), 0.5, 1e-9);
  EXPECT_EQ(hidden.alpha(t0 + milliseconds(180)), 1.0);
}

TEST(StatusBubbleTest, ShownAtOnceNeedsNoFadeFrames) {
  // A fixed instant an hour past the clock's epoch keeps this test independent of the current
  // time.
  const Instant t0 = Instant{} + std::chrono::hours(1);
  StatusBubble bubble;
  bubble.show_at_once(t0);
  EXPECT_EQ(bubble.alpha(t0), 1.0);
  EXPECT_FALSE(bubble.needs_frame(t0));
  EXPECT_EQ(bubble.wake_at(t0), t0 + StatusBubble::kHold);
  EXPECT_EQ(bubble.alpha(t0 + StatusBubble::kHold + StatusBubble::kFadeOut), 0.0);
}

TEST(StatusBubbleTest, PillIsSizedByItsTextAndPaintsItCentred) {
  FixedTextRenderer text;
  const std::string label = "No connection  \u00b7  ready";  // 23 code points
  const Size size = status_bubble::pill_size(text, label, 11.5);
  // Each code point is 5.75 wide at size 11.5, plus 12 of padding on each side; the height is the
  // 13.8 line height plus 6 above and below.
  EXPECT_DOUBLE_EQ(size.width, 23 * 5.75 + 24);
  EXPECT_DOUBLE_EQ(size.height, 13.8 + 12);

  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    RecordingScene scene;
    DrawContext context{scene, text, theme, {0, 0, 800, 600}};
    const Rect pill{500, 550, 500 + size.width, 550 + size.height};
    status_bubble::draw_pill(context, pill, label, 11.5);
    const TextOp* drawn = scene.find_text(label);
    ASSERT_NE(drawn, nullptr);
    // The text starts 12 right of and 6 below the pill's top-left corner.
    EXPECT_EQ(drawn->top_left, (Point{512, 556}));
    EXPECT_EQ(drawn->color, theme.colors.text);
    // Everything stays within the room the caller keeps: 12 beside, 14 above and below.
    const Rect room = pill.grown(12, 14);
    for (const RoundedFillOp& fill : scene.ops_of<RoundedFillOp>()) {
      EXPECT_GE(fill.rect.x0, room.x0);
      EXPECT_GE(fill.rect.y0, room.y0);
      EXPECT_LE(fill.rect.x1, room.x1);
      EXPECT_LE(fill.rect.y1, room.y1);
    }
    const auto fills = scene.ops_of<RoundedFillOp>();
    ASSERT_FALSE(fills.empty());
    // The last rounded fill is the opaque pill itself, painted over any shadow fills.
    EXPECT_EQ(fills.back().rect, pill) << "the pill's ground is painted over its shadow";
    EXPECT_EQ(fills.back().color.a, 255);
  }
}

}  // namespace
}  // namespace wexo_ui
