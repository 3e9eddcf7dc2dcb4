/*
 * Checks the process-wide paint settings in SkinLayerPaintGlobals and the brush arithmetic of its
 * modes. The PaintSettings fixture puts mode and intensity back after every test, because the
 * settings outlive a test. The tests cover the values at load, restoreLoadValues, how setIntensity
 * remembers an intensity per mode, and the value each mode makes from a value, a brush weight and
 * an intensity.
 */
#include "layers/SkinLayerPaintGlobals.h"

#include <gtest/gtest.h>

namespace {

namespace P = SkinLayerPaintGlobals;

// The settings are process-wide; each test puts them back as they are at load.
class PaintSettings : public testing::Test {
protected:
    // Only these three are reset here. The one test that changes the other settings calls
    // restoreLoadValues itself.
    void TearDown() override {
        P::currentPaintMode = P::PAINT_MODE_REPLACE;
        P::brushIntensity = 1.0;
        P::brushIntensities = P::defaultValues();
    }
};

TEST_F(PaintSettings, ValuesAtLoad) {
    EXPECT_EQ(P::PAINT_MODE_REPLACE, P::currentPaintMode);
    EXPECT_EQ(1.0, P::brushIntensity);
    // At load the per-mode table holds a single entry: smooth at 0.5.
    ASSERT_EQ(1u, P::brushIntensities.size());
    EXPECT_EQ(0.5, P::brushIntensities[P::PAINT_MODE_SMOOTH]);
    EXPECT_FALSE(P::paintMirrorMode);
    EXPECT_FALSE(P::redistributeRemovedWeight);
    EXPECT_TRUE(P::influencesColorPallete.empty());
}

// A host that keeps the library mapped between an unload and the next load leaves the settings as the
// last use left them; the load puts every one back.
TEST_F(PaintSettings, RestoringTheLoadValuesResetsEverySetting) {
    P::currentPaintMode = P::PAINT_MODE_SHARPEN;
    P::setIntensity(0.25);
    P::brushIntensities[P::PAINT_MODE_SMOOTH] = 0.9;
    P::paintMirrorMode = true;
    P::redistributeRemovedWeight = true;
    P::influencesColorPallete[30] = MColor(1.0f, 0.0f, 0.0f);

    P::restoreLoadValues();
    EXPECT_EQ(P::PAINT_MODE_REPLACE, P::currentPaintMode);
    EXPECT_EQ(1.0, P::brushIntensity);
    EXPECT_EQ(P::defaultValues(), P::brushIntensities);
    EXPECT_FALSE(P::paintMirrorMode);
    EXPECT_FALSE(P::redistributeRemovedWeight);
    EXPECT_TRUE(P::influencesColorPallete.empty());
}

// setIntensity writes both the current intensity and the table entry for the current mode.
// Assigning currentPaintMode directly does not load that mode's entry.
TEST_F(PaintSettings, SetIntensityRemembersItForTheCurrentMode) {
    P::currentPaintMode = P::PAINT_MODE_ADD;
    P::setIntensity(0.7);
    EXPECT_EQ(0.7, P::brushIntensity);
    EXPECT_EQ(0.7, P::brushIntensities[P::PAINT_MODE_ADD]);
    EXPECT_EQ(0.5, P::brushIntensities[P::PAINT_MODE_SMOOTH]);

    P::currentPaintMode = P::PAINT_MODE_SMOOTH;
    EXPECT_EQ(0.7, P::brushIntensity) << "setting the mode alone keeps the intensity";
    P::setIntensity(0.3);
    EXPECT_EQ(0.3, P::brushIntensities[P::PAINT_MODE_SMOOTH]);
}

// One row per mode and situation: value v, brush weight w, intensity i (and the smooth target).
TEST_F(PaintSettings, ArithmeticOfTheFiveModes) {
    // The expected values give the formulas: replace v(1-w) + iw; add v + wi; scale v(1 - w(1-i));
    // smooth v + wi(t-v); sharpen blends toward v² by w*i. For example, sharpen at 0.5 with w*i =
    // 0.5 gives 0.5 + 0.5 * (0.25 - 0.5) = 0.375.
    struct Case {
        const char* name;
        int mode;
        double value, weight, intensity, target;
        double expected;
    } cases[] = {
        {"replace, half brush", 1, 0.2, 0.5, 0.8, 0, 0.2 * 0.5 + 0.8 * 0.5},
        {"replace, full brush gives the intensity", 1, 0.3, 1.0, 0.6, 0, 0.6},
        {"replace, zero brush", 1, 0.3, 0.0, 0.6, 0, 0.3},
        {"add", 2, 0.3, 0.5, 0.4, 0, 0.5},
        {"add, full brush", 2, 0.3, 1.0, 0.9, 0, 1.2},
        {"add, zero brush", 2, 0.3, 0.0, 0.9, 0, 0.3},
        {"scale", 3, 0.8, 0.5, 0.5, 0, 0.8 * 0.75},
        {"scale, full brush gives value times intensity", 3, 0.8, 1.0, 0.25, 0, 0.2},
        {"scale, zero brush", 3, 0.8, 0.0, 0.25, 0, 0.8},
        {"smooth toward the target", 4, 0.2, 0.5, 0.5, 0.6, 0.2 + 0.25 * 0.4},
        {"smooth, w*i = 1 gives the target", 4, 0.2, 1.0, 1.0, 0.6, 0.6},
        {"smooth, zero brush", 4, 0.2, 0.0, 1.0, 0.6, 0.2},
        {"sharpen pulls toward the square", 5, 0.5, 1.0, 1.0, 0, 0.25},
        {"sharpen, half", 5, 0.5, 0.5, 1.0, 0, 0.375},
        {"sharpen, zero brush", 5, 0.5, 0.0, 1.0, 0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double value = c.value;
        // Modes 1 to 3 go through apply as enum values; smooth and sharpen are called directly.
        switch (c.mode) {
            case 4:
                P::applySmooth(value, c.weight, c.intensity, c.target);
                break;
            case 5:
                value = P::applySharpen(value, c.weight * c.intensity);
                break;
            default:
                P::apply(static_cast<P::PaintMode>(c.mode), value, c.weight, c.intensity);
        }
        EXPECT_NEAR(c.expected, value, 1e-15);
    }
}

TEST_F(PaintSettings, ApplyLeavesTheValueForOtherModes) {
    // apply leaves the value unchanged for smooth, sharpen, and values outside the enum.
    for (int mode : {0, 4, 5, 6, -1, 1000}) {
        double value = 0.42;
        P::apply(static_cast<P::PaintMode>(mode), value, 1.0, 0.9);
        EXPECT_EQ(0.42, value) << "mode " << mode;
    }
}

// At full strength applySharpenList pulls 0.25 down and 0.75 up; at strength 0 it leaves the value
// alone. blendValue moves from its first argument to its second as the third goes from 0 to 1.
TEST_F(PaintSettings, SharpenCurveOfLists) {
    EXPECT_EQ(0.0, P::remapOnCos(0.0));
    EXPECT_NEAR(0.4999993, P::remapOnCos(0.5), 1e-7);
    EXPECT_NEAR(1.0 - 1.76e-12, P::remapOnCos(1.0), 1e-13);
    EXPECT_NEAR(0.0520, P::applySharpenList(0.25, 1.0), 1e-4);
    EXPECT_NEAR(0.948, P::applySharpenList(0.75, 1.0), 1e-3);
    EXPECT_EQ(0.25, P::applySharpenList(0.25, 0.0));
    EXPECT_EQ(0.7, P::blendValue(0.2, 0.7, 1.0));
    EXPECT_EQ(0.2, P::blendValue(0.2, 0.7, 0.0));
}

}  // namespace
