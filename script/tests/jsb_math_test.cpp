// Math: the per-tag special values of each function, max and min with their zeros, pow's rules, the
// constants and the random numbers of a seeded generator, and the profiles.
#include <gtest/gtest.h>

#include "foundation/text/stream.h"
#include "script/tests/jsb_script_run.h"

namespace {

// Shows a number with the sign of a zero: "-0" for negative zero.
const char* const SHOW = "function z(x) { return x === 0 && 1 / x < 0 ? '-0' : String(x); }\n";

// Results are compared as joined text, where a negative zero would print as "0"; values whose zero
// sign matters therefore go through z().
TEST(MathFunctions, SpecialValuesPerTag) {
  ScriptRun e;
  // Math.round takes halves toward positive infinity: 2.5 gives 3, -2.5 gives -2 and -0.5 gives
  // -0. Math.abs(-2147483648) does not fit a 32-bit integer and must come out as a double. With no
  // arguments, max gives -Infinity and min Infinity, and one NaN argument decides the result. max
  // prefers 0 over -0 and min the reverse, in either argument order. Math.pow(1, Infinity) is NaN
  // here, although C's pow returns 1. Writing or deleting a constant is ignored without an error,
  // and an object argument is converted once.
  const ScriptCase cases[] = {
      {"out = [z(Math.round(-0.5)), z(Math.round(0.49)), Math.round(2.5), "
       "Math.round(-2.5), z(Math.round(-0)),"
       " Math.round(-0.51), Math.round(Infinity), Math.round(NaN)].join();",
       "-0,0,3,-2,-0,-1,Infinity,NaN"},
      {"out = [z(Math.ceil(-0.5)), Math.ceil(1.1), Math.ceil(-1.1), "
       "z(Math.ceil(-0)), Math.ceil(-Infinity)].join();",
       "-0,2,-1,-0,-Infinity"},
      {"out = [Math.floor(-1.5), Math.floor(1.5), z(Math.floor(-0)), "
       "Math.floor(3)].join();",
       "-2,1,-0,3"},
      {"out = [z(Math.abs(-0)), Math.abs(-2147483648), Math.abs(-Infinity), "
       "Math.abs(-1.5), Math.abs('x')].join();",
       "0,2147483648,Infinity,1.5,NaN"},
      {"out = [Math.acos(1), Math.acos(2), Math.acos(Infinity), "
       "z(Math.asin(-0)), Math.asin(-1.5), z(Math.asin(0))].join();",
       "0,NaN,NaN,-0,NaN,0"},
      {"out = [Math.atan(Infinity) * 2 == Math.PI, z(Math.atan(-0)), "
       "Math.cos(0), Math.cos(-Infinity), z(Math.sin(-0)),"
       " Math.sin(Infinity), z(Math.tan(-0))].join();",
       "true,-0,1,NaN,-0,NaN,-0"},
      {"out = [Math.exp(-Infinity), Math.exp(0), Math.exp(Infinity), "
       "Math.log(0), Math.log(-0), Math.log(-1),"
       " Math.log(1), Math.log(Infinity), Math.log(-Infinity)].join();",
       "0,1,Infinity,-Infinity,-Infinity,NaN,0,Infinity,NaN"},
      {"out = [z(Math.sqrt(-0)), Math.sqrt(-1), Math.sqrt(Infinity), "
       "Math.sqrt(-Infinity), Math.sqrt(4)].join();",
       "-0,NaN,Infinity,NaN,2"},
      {"out = [Math.max(), Math.min(), Math.max(1, NaN, 3), Math.min(NaN, 1), "
       "z(Math.max(-0, 0)), z(Math.max(0, -0)),"
       " z(Math.min(0, -0)), z(Math.min(-0, 0)), Math.max(1, '7', 3), "
       "Math.min(2, -Infinity)].join();",
       "-Infinity,Infinity,NaN,NaN,0,0,-0,-0,7,-Infinity"},
      {"out = [Math.pow(NaN, 0), Math.pow(NaN, -0), Math.pow(1, Infinity), "
       "Math.pow(-8, 1 / 3), Math.pow(-Infinity, 3),"
       " z(Math.pow(-Infinity, -3)), Math.pow(Infinity, -1), Math.pow(2, "
       "Infinity), Math.pow(0.5, -Infinity),"
       " Math.pow(0.5, Infinity), Math.pow(-2, 3), Math.pow(2, 0.5) == "
       "Math.SQRT2, Math.pow(2, 1024)].join();",
       "1,1,NaN,NaN,-Infinity,-0,0,Infinity,Infinity,0,-8,true,Infinity"},
      {"out = [z(Math.atan2(0, 1)), z(Math.atan2(-0, 1)), Math.atan2(0, -0) == "
       "Math.PI, Math.atan2(-0, -1) == -Math.PI,"
       " Math.atan2(1, 0) == Math.PI / 2, Math.atan2(Infinity, -Infinity) == 3 "
       "* Math.PI / 4,"
       " z(Math.atan2(-1, Infinity)), Math.atan2(NaN, 1)].join();",
       "0,-0,true,true,true,true,-0,NaN"},
      {"out = [Math.E, Math.LN10, Math.LN2, Math.LOG2E, Math.LOG10E, Math.PI, "
       "Math.SQRT1_2, Math.SQRT2].join();",
       "2.718281828459045,2.302585092994046,0.6931471805599453,1."
       "4426950408889634,0.4342944819032518,"
       "3.141592653589793,0.7071067811865476,1.4142135623730951"},
      {"Math.PI = 3; delete Math.E; out = Math.PI + ' ' + (Math.E > 2) + ' ' + "
       "typeof Math.version + ' ' +"
       " Object.prototype.toString.call(Math);",
       "3.141592653589793 true undefined [object Math]"},
      {"var n = 0; out = Math.max({valueOf: function () { n++; return 4; }}, "
       "2) + ' ' + n;",
       "4 1"},
  };
  // Each script gets z() put in front of it, which is why the cases are looped over here and not
  // handed to RunCases. The script text is added to a failure message to tell which case broke.
  for (const ScriptCase &c : cases) EXPECT_EQ(e.Run(std::string(SHOW) + c.script), c.expected) << c.script;
}

// Math.random follows the seeded generator: a value below 2^30 scaled by 2^-30, never 1.
TEST(MathFunctions, RandomFromTheSeededGenerator) {
  {
    ScriptRun e;
    // Seeding comes after the engine is built, so a number drawn during its setup could not shift
    // the sequence.
    Port_SeedRandom(42);
    const uint32_t first = Port_RandomBelow(1u << 30), second = Port_RandomBelow(1u << 30);
    // The same seed again rewinds the generator, so the script's two calls must draw the same two
    // values just taken directly.
    Port_SeedRandom(42);
    // 1073741824 is 2^30. Scaling by a power of two loses no bits, so the multiplication gives
    // back the exact integer, and its text matches std::to_string.
    EXPECT_EQ(e.Run("out = Math.random() * 1073741824 + ' ' + Math.random() * "
                    "1073741824;"),
              std::to_string(first) + " " + std::to_string(second));
    // The last number is not predicted here, so only the first five characters are compared: "true
    // " passes, while a failed range check would leave "false". Math.random(10) is there to show
    // that an extra argument does not raise an error in this profile.
    EXPECT_EQ(e.Run("var ok = true; for (var i = 0; i < 2000; i++) { var r = "
                    "Math.random(); if (!(r >= 0 && r < 1))"
                    " ok = false; } out = ok + ' ' + Math.random(10) ;")
                  .substr(0, 5),
              "true ");
  }
  {
    // The compatibility profile gives Math.random an upper bound: Math.random(6) yields whole
    // numbers from 0 to 5, and r % 1 is nonzero for a fraction. A bound of 0 gives 0 and a
    // negative one raises a RangeError. Math.version exists here, while the default profile
    // reports it as undefined.
    ScriptRun compat(JS_COMPATIBILITY);
    const ScriptCase cases[] = {
        {"var ok = true; for (var i = 0; i < 200; i++) { var r = "
         "Math.random(6); if (r < 0 || r > 5 || r % 1) ok = false; }"
         " out = ok + ' ' + Math.random(0) + ' ' + Math.version;",
         "true 0 1.1.1.1"},
        {"try { Math.random(-1); } catch (x) { out = x.name; }", "RangeError"},
    };
    RunCases(compat, cases, std::size(cases));
  }
  ScriptRun integer(JS_INTEGER_ONLY);
  // typeof on an undeclared name gives "undefined" instead of raising an error, so the script can
  // test that the whole Math object is absent.
  EXPECT_EQ(integer.Run("out = typeof Math;"), "undefined");
}

}  // namespace
