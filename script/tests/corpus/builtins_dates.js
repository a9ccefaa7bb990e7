// tz: UTC Asia/Tokyo America/New_York
// The Date built-in in three zones, compared with node: the zone's bias is fixed (no daylight saving
// time), so a July date in New York reads one hour earlier than node shows it.
function fields(d) {
  return [d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(), d.getMinutes(), d.getSeconds(),
          d.getMilliseconds()].join(" ");
}
function utc(d) {
  return [d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCDay(), d.getUTCHours(), d.getUTCMinutes()].join(" ");
}
var jan = new Date(Date.UTC(2001, 0, 15, 12, 30, 45, 678));
print("january, local:", fields(jan), "utc:", utc(jan), "offset:", jan.getTimezoneOffset());
var july = new Date(Date.UTC(2001, 6, 15, 12, 30));
print("july, local hours:", july.getHours(), "utc hours:", july.getUTCHours());
print("local composition:", new Date(2001, 0, 15, 9).getTime() - Date.UTC(2001, 0, 15, 9));
print("carries:", fields(new Date(2001, 12, 1)), "|", fields(new Date(2001, 2, 0)), "|", fields(new Date(2000, 0, 1, 25)));
print("two-digit years:", new Date(99, 0).getFullYear(), new Date(100, 0).getFullYear());
print("UTC:", Date.UTC(2000, 0, 1), Date.UTC(2000, 0, 1, 25), Date.UTC(1970, 0, 1, 0, 0, 0, 1));
print("range:", new Date(8.64e15).getTime(), new Date(8.64e15 + 1).getTime(), new Date(-8.64e15).getTime());
var d = new Date(Date.UTC(2000, 0, 31));
d.setUTCMonth(1);
print("setUTCMonth(1) of 31 January:", utc(d));
d.setUTCDate(15, 99);
print("setUTCDate with two arguments:", utc(d));
d.setUTCHours(48, 30);
print("setUTCHours(48, 30):", utc(d));
d.setTime(8.64e15 + 1);
print("setTime beyond the range:", d.getTime(), d.getUTCFullYear());
d.setUTCFullYear(2000, 1, 29);
print("setUTCFullYear on an invalid date:", utc(d));
print("parse:", Date.parse("Jan 1 2000 00:00:00 GMT"), Date.parse("2000-01-01T00:00:00Z"), Date.parse("nonsense"));
print("utc text:", new Date(0).toUTCString(), new Date(NaN).getTime());
print("arithmetic:", (new Date(2001, 1, 1) - new Date(2001, 0, 1)) / 86400000, typeof (new Date(0) + 1));
