// Messages of the host are collected per test.

#include <standin/testing.h>

#include <gtest/gtest.h>

namespace {

class ResetHost : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { standin::testing::reset(); }
};

struct Register {
    Register() { ::testing::UnitTest::GetInstance()->listeners().Append(new ResetHost); }
} registerListener;

}  // namespace
