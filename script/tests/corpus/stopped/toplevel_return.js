// node: skip (a bare return at top level stops the script)
print("before");
return;
