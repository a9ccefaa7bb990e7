// The URI functions: kept characters and malformed escapes.
print(encodeURI("http://x.y/a b?q=1&r=#frag;/?:@&=+$,-_.!~*'()"));
print(encodeURIComponent("a b#c;/?:@&=+$,-_.!~*'()"));
print(encodeURI("é€"), encodeURIComponent("é"));
print(decodeURI("%23%20%3B%2F%41"), decodeURIComponent("%23%20%3B%2F%41"));
print(decodeURI("%C3%A9"), decodeURIComponent("%e2%82%ac"));
try {
  decodeURIComponent("%zz");
} catch (e) {
  print(e.name + ": " + e.message);
}
try {
  decodeURI("%C3");
} catch (e) {
  print(e.name + ": " + e.message);
}
