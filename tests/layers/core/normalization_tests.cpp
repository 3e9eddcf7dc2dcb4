/*
 * Checks the four row normalisations in Normalization: capping a row's sum at a maximum, scaling
 * it to an exact sum, and the same two applied to every column except a skipped one. run sends
 * each Form to the matching call on row 0, so one table of cases covers all four.
 */
#include "layers/normalization.h"
#include "mapTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

enum Form { CAP_ALL, EXACT_ALL, CAP_OTHERS, EXACT_OTHERS };

// `skipped` is used only by the two "others" forms.
void run(Form form, InfluenceWeightsMap& map, double target, unsigned skipped) {
    switch (form) {
        case CAP_ALL:
            Normalization::capWeightsToMaxValue(map, 0, target);
            break;
        case EXACT_ALL:
            Normalization::normalizeToExactSum(map, 0, target);
            break;
        case CAP_OTHERS:
            Normalization::capOthersToMaxValue(map, 0, target, skipped);
            break;
        case EXACT_OTHERS:
            Normalization::normalizeOthersToExactSum(map, 0, target, skipped);
            break;
    }
}

// The expected rows show the rules: a target below 1e-6 zeroes the cells that take part; a row
// whose taking-part sum is below 1e-6 is left unchanged; a skipped index past the end lets every
// cell take part. In "cap others", the others sum to 0.8, which is above 0.1, so each 0.4 is
// scaled by 0.1 / 0.8 to 0.05.
TEST(Normalization, RowCases) {
    // NONE is 0, a real column, but the whole-row forms ignore it.
    const unsigned NONE = 0;
    struct Case {
        const char* name;
        Form form;
        Row row;
        double target;
        unsigned skipped;
        Row expected;
    } cases[] = {
        {"exact sum of a light row", EXACT_ALL, {0.2, 0.2}, 1.0, NONE, {0.5, 0.5}},
        {"cap leaves a light row", CAP_ALL, {0.2, 0.2}, 1.0, NONE, {0.2, 0.2}},
        {"cap scales a heavy row", CAP_ALL, {0.8, 0.6}, 1.0, NONE, {0.8 / 1.4, 0.6 / 1.4}},
        {"cap at exactly the sum", CAP_ALL, {0.25, 0.75}, 1.0, NONE, {0.25, 0.75}},
        {"exact sum down", EXACT_ALL, {0.5, 0.5, 1.0}, 0.5, NONE, {0.125, 0.125, 0.25}},
        {"cap others", CAP_OTHERS, {0.4, 0.9, 0.4}, 0.1, 1, {0.05, 0.9, 0.05}},
        {"cap others under the maximum", CAP_OTHERS, {0.05, 0.9, 0.04}, 0.1, 1, {0.05, 0.9, 0.04}},
        {"exact others", EXACT_OTHERS, {0.5, 0.1, 0.4}, 0.25, 0, {0.5, 0.05, 0.2}},
        {"exact others, last skipped", EXACT_OTHERS, {0.1, 0.3, 0.9}, 1.0, 2, {0.25, 0.75, 0.9}},
        {"skipped past the end: all take part", EXACT_OTHERS, {0.1, 0.3}, 1.0, 7, {0.25, 0.75}},
        {"target 0 zeroes", EXACT_ALL, {0.3, 0.3}, 0.0, NONE, {0.0, 0.0}},
        {"target 9e-7 zeroes", CAP_ALL, {0.3, 0.3}, 9e-7, NONE, {0.0, 0.0}},
        {"target 9e-7 zeroes an empty row", EXACT_ALL, {0.0, 0.0}, 9e-7, NONE, {0.0, 0.0}},
        {"small target zeroes only the others", CAP_OTHERS, {0.3, 0.4, 0.3}, 0.0, 1, {0.0, 0.4, 0.0}},
        {"target 1e-6 is not small", EXACT_ALL, {0.5, 0.5}, 1e-6, NONE, {5e-7, 5e-7}},
        {"near-empty row stays", EXACT_ALL, {4e-7, 5e-7}, 1.0, NONE, {4e-7, 5e-7}},
        {"near-empty others stay", EXACT_OTHERS, {3e-7, 0.9, 6e-7}, 0.5, 1, {3e-7, 0.9, 6e-7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfluenceWeightsMap map;
        fillMap(map, {c.row});
        run(c.form, map, c.target, c.skipped);
        expectRow(map, 0, c.expected);
    }
}

// Rows 0 and 2 must come out exactly as they went in.
TEST(Normalization, ActsOnTheGivenRowOnly) {
    InfluenceWeightsMap map;
    fillMap(map, {{0.2, 0.2}, {0.1, 0.3}, {0.4, 0.4}});
    Normalization::normalizeToExactSum(map, 1, 1.0);
    expectRow(map, 0, {0.2, 0.2});
    expectRow(map, 1, {0.25, 0.75});
    expectRow(map, 2, {0.4, 0.4});
}

}  // namespace
