// node: skip (node words the message otherwise)
print("not reached: the script does not compile");
return 1;
