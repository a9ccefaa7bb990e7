// node: skip (a catastrophic pattern runs for ages there; here it ends the script at the matcher's step bound)
// A nested quantifier over a text that almost matches ends at the backtracking bound: the script
// is stopped, never left hanging.
print("before");
print(/(a+)+b/.test("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
print("not reached");
