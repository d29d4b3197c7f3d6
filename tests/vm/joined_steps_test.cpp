// The joined steps of the decoded code: the loop, test and parameter shapes give the same results whatever
// the locals' types, also where the joined step has to run its first instruction alone.
#include "compiled_program.h"

namespace {

const char* const joinedShapes = R"(package joinedsteps "Joined steps";

function countint(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + 2;
  endfor
  return s;
end

function countlong(long n)
  long i;
  long s;
  s = 0;
  for (i = 1, n)
    s = s + 1;
  endfor
  return s;
end

function countdouble(double n)
  double i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + 1;
  endfor
  return s;
end

function fibint(int n)
  if (n < 2) then
    return n;
  endif
  return fibint(n - 1) + fibint(n - 2);
end
)";

TEST(JoinedSteps, LoopsTestsAndParametersOfEveryTypeGiveThePlainResults) {
    const int32_t package = compileAndPlace(joinedShapes);
    EXPECT_EQ(callPlaced(package, "countint", {intValue(10)}).intValue, 20);
    EXPECT_EQ(callPlaced(package, "countint", {intValue(0)}).intValue, 0);
    EXPECT_EQ(callPlaced(package, "countlong", {longValue(7)}).longValue, 7);
    EXPECT_EQ(callPlaced(package, "countlong", {intValue(7)}).longValue, 7);  // an argument of another type
    EXPECT_EQ(callPlaced(package, "countdouble", {doubleValue(4.5)}).intValue, 4);
    EXPECT_EQ(callPlaced(package, "fibint", {intValue(15)}).intValue, 610);
    EXPECT_EQ(callPlaced(package, "fibint", {longValue(10)}).intValue, 55);  // the parameter converted
    EXPECT_EQ(callPlaced(package, "fibint").intValue, 0);                    // no argument at all
}

TEST(JoinedSteps, AStepLimitInsideAJoinedLoopEndsTheRunAsThePlainJumpDoes) {
    const int32_t package = compileAndPlace(joinedShapes);
    const RuntimeValue result = runInstalled(package, 0, {intValue(1000000)}, 50);
    EXPECT_NE(result.text.find("Step limit of the run reached"), std::string::npos) << result.text;
}

}  // namespace
