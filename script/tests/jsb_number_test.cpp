// Number and Boolean: the constants, the methods' receiver check and argument ranges, the
// formatter each method chooses, and the profiles.
#include <gtest/gtest.h>

#include "script/tests/jsb_script_run.h"

namespace {

TEST(NumberMethods, FormsAndRanges) {
  ScriptRun e;
  const ScriptCase cases[] = {
      {"out = (255).toString(16) + ' ' + (255).toString(2) + ' ' + (-255).toString(36) + ' ' + (0.5).toString(2);",
       "ff 11111111 -73 0.1"},
      {"out = (-0).toString() + ' ' + (NaN).toString(16) + ' ' + (-Infinity).toString(2) + ' ' + (5e-324).toString();",
       "0 NaN -Infinity 5e-324"},
      {"out = (0.1 + 0.2).toString() + ' ' + (0.1 + 0.2).toString(undefined);", "0.30000000000000004 0.30000000000000004"},
      {"try { (1).toString(1); } catch (x) { out = x.name + ': ' + x.message; }",
       "RangeError: Argument 1 is out of range."},
      {"try { (1).toString(37); } catch (x) { out = x.message; }", "Argument 37 is out of range."},
      {"try { (1).toString(1e10); } catch (x) { out = x.message; }", "Argument 2147483647 is out of range."},
      {"out = (1.005).toFixed(2) + ' ' + (1.5).toFixed() + ' ' + (-1.5).toFixed(0) + ' ' + "
       "(123.456).toFixed(20).length;",
       "1.00 2 -2 24"},
      {"out = (1e21).toFixed(2) + ' ' + (NaN).toFixed(2) + ' ' + (Infinity).toFixed();", "1e+21 NaN Infinity"},
      {"try { (1).toFixed(21); } catch (x) { out = x.message; }", "Argument 21 is out of range."},
      {"try { (1).toFixed(-1); } catch (x) { out = x.message; }", "Argument -1 is out of range."},
      {"out = (123.456).toExponential(2) + ' ' + (123.456).toExponential() + ' ' + (0).toExponential(1);",
       "1.23e+2 1.23456e+2 0.0e+0"},
      {"out = (0.000123).toPrecision(2) + ' ' + (123.456).toPrecision(4) + ' ' + (123.456).toPrecision() + ' ' +"
       " (-Infinity).toPrecision(3);",
       "0.00012 123.5 123.456 -Infinity"},
      {"try { (NaN).toPrecision(0); } catch (x) { out = x.message; }", "Argument 0 is out of range."},
      {"try { (1).toExponential(21); } catch (x) { out = x.message; }", "Argument 21 is out of range."},
      {"out = (12.5).toLocaleString() + ' ' + (7).valueOf() + ' ' + new Number(3).valueOf();", "12.5 7 3"},
      {"try { Number.prototype.valueOf.call('x'); } catch (x) { out = x.name + ': ' + x.message; }",
       "TypeError: String is used with an inappropriate method."},
      {"try { Number.prototype.toString.call(true); } catch (x) { out = x.message; }",
       "Boolean is used with an inappropriate method."},
      {"try { Boolean.prototype.toString.call(1); } catch (x) { out = x.message; }",
       "Number is used with an inappropriate method."},
      {"out = Number() + ' ' + Number(undefined) + ' ' + Boolean() + ' ' + typeof new Number(1) + ' ' + Number('12');",
       "0 NaN false object 12"},
      {"out = true.toString() + ' ' + new Boolean(false).valueOf() + ' ' + (new Boolean(false) ? 'obj' : 'no');",
       "true false obj"},
      {"out = Number.MAX_VALUE + ' ' + Number.MIN_VALUE + ' ' + Number.POSITIVE_INFINITY + ' ' + Number.NaN;",
       "1.7976931348623157e+308 5e-324 Infinity NaN"},
      {"Number.MAX_VALUE = 1; delete Number.NaN; out = Number.MAX_VALUE + ' ' + Number.NaN;",
       "1.7976931348623157e+308 NaN"},
      {"var n = 0; var radix = {valueOf: function () { n++; return 16; }}; out = (255).toString(radix) + n;", "ff1"},
  };
  RunCases(e, cases, std::size(cases));
}

TEST(NumberMethods, Profiles) {
  {
    ScriptRun e(JS_INTEGER_ONLY);
    const ScriptCase cases[] = {
        {"out = Number.MAX_VALUE + ' ' + Number.MIN_VALUE + ' ' + typeof Number.POSITIVE_INFINITY;",
         "2147483647 1 undefined"},
        {"out = typeof (1).toFixed + ' ' + typeof (1).toPrecision + ' ' + typeof (1).toExponential + ' ' +"
         " (255).toString(16);",
         "undefined undefined undefined ff"},
    };
    RunCases(e, cases, std::size(cases));
  }
  {
    ScriptRun e(JS_COMPATIBILITY);
    EXPECT_EQ(e.Run("out = (12.5).toLocaleString() + ' ' + (3).toLocaleString(7);"), "12.50 3.00");
  }
}

}  // namespace
